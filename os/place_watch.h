// Whether the socket a resident program listens at can still be reached at its path: not
// removed, not replaced by another file, its directory neither removed nor moved away. Where
// the system tells of changes to a path (inotify on Linux) the watch has a descriptor to wait
// on; elsewhere it is checked at intervals. A named pipe on Windows goes only with its
// server, so there it is always still there.
#pragma once

#include <memory>
#include <string>

#include "os/descriptor.h"

namespace os {

class PlaceWatch {
 public:
  // Watches the file at path as it is now: the socket this process has just bound there.
  explicit PlaceWatch(const std::string& path);
  ~PlaceWatch();
  PlaceWatch(const PlaceWatch&) = delete;
  PlaceWatch& operator=(const PlaceWatch&) = delete;

  // Readable when something changed on the way to the path; invalid where the system tells
  // nothing, and still_there() is then due every check_within_ms().
  Descriptor descriptor() const;
  int check_within_ms() const;
  // Takes in what the descriptor has to tell, then looks: true while the path still leads to
  // the file watched.
  bool still_there();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace os
