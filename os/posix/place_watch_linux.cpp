#include <errno.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "os/place_watch.h"
#include "os/posix/place_watch_common.h"

namespace os {
namespace {

// What inotify cannot tell (a file system mounted over a directory on the way, say) is
// looked at now and then all the same; should a directory on the way refuse a watch, often.
constexpr int kBackstopMs = 30'000;
constexpr int kUnwatchedMs = 2'000;

// Each directory on the way to path, the nearest first.
std::vector<std::string> directories_above(const std::string& path) {
  std::vector<std::string> directories;
  std::string at = path;
  for (;;) {
    const std::size_t slash = at.find_last_of('/');
    if (slash == std::string::npos) {
      directories.push_back(".");
      break;
    }
    at = at.substr(0, slash);
    if (at.empty()) {
      directories.push_back("/");
      break;
    }
    directories.push_back(at);
  }
  return directories;
}

}  // namespace

struct PlaceWatch::State {
  std::string path;
  posix::Identity identity;
  int events = -1;  // inotify
  int check_within_ms = kUnwatchedMs;
};

PlaceWatch::PlaceWatch(const std::string& path) : state_(std::make_unique<State>()) {
  state_->path = path;
  state_->identity = posix::identity_of(path);
  const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (events < 0) return;
  // An entry removed, moved away or moved over in any directory on the way, or one of those
  // directories itself removed, moved or unmounted. Nothing can be made at a name on the way
  // before what is there goes, so new entries (the busiest of /tmp's news) need no watch.
  constexpr std::uint32_t kChanges = IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_UNMOUNT | IN_ONLYDIR;
  bool all_watched = true;
  for (const std::string& directory : directories_above(path)) {
    if (::inotify_add_watch(events, directory.c_str(), kChanges) < 0) all_watched = false;
  }
  state_->events = events;
  state_->check_within_ms = all_watched ? kBackstopMs : kUnwatchedMs;
}

PlaceWatch::~PlaceWatch() {
  if (state_->events >= 0) ::close(state_->events);
}

Descriptor PlaceWatch::descriptor() const {
  return Descriptor(state_->events);
}

int PlaceWatch::check_within_ms() const {
  return state_->check_within_ms;
}

bool PlaceWatch::still_there() {
  if (state_->events >= 0) {
    alignas(inotify_event) char drained[4096];
    for (;;) {
      const ssize_t got = ::read(state_->events, drained, sizeof drained);
      if (got > 0 || (got < 0 && errno == EINTR)) continue;
      break;
    }
  }
  return posix::same_file(state_->identity, posix::identity_of(state_->path));
}

}  // namespace os
