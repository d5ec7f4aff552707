/*
 * Tells by polling alone whether a path still names the file first seen there, comparing device
 * and inode.
 */
#include <string>

#include "os/place_watch.h"
#include "os/posix/place_watch_common.h"

namespace os {
namespace {

constexpr int kCheckEveryMs = 2'000;

}  // namespace

struct PlaceWatch::State {
  std::string path;
  posix::Identity identity;
};

PlaceWatch::PlaceWatch(const std::string& path) : state_(std::make_unique<State>()) {
  state_->path = path;
  // A path missing now makes still_there false for good, since same_file needs both found.
  state_->identity = posix::identity_of(path);
}

PlaceWatch::~PlaceWatch() = default;

Descriptor PlaceWatch::descriptor() const {
  return Descriptor();
}

int PlaceWatch::check_within_ms() const {
  return kCheckEveryMs;
}

bool PlaceWatch::still_there() {
  return posix::same_file(state_->identity, posix::identity_of(state_->path));
}

}  // namespace os
