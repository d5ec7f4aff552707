// What the layer's calls take and give: the descriptor of an open file, pipe, device or
// socket, and a call's result with its error number (os/errors.h); and the descriptors a
// process keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "os/errors.h"

namespace os {

// An open file, pipe, device or socket as this layer hands it out. Only the layer looks
// inside: a POSIX file descriptor, or on Windows a slot for one of the handles it opened.
class Descriptor {
 public:
  constexpr Descriptor() = default;
  constexpr explicit Descriptor(int native) : native_(native) {}
  constexpr bool valid() const { return native_ >= 0; }
  constexpr int native() const { return native_; }
  friend constexpr bool operator==(Descriptor, Descriptor) = default;

 private:
  int native_ = -1;
};

inline constexpr Descriptor kStandardInput{0};
inline constexpr Descriptor kStandardOutput{1};
inline constexpr Descriptor kStandardError{2};

// What a call did; error is 0 or the error number of the failure.
struct Outcome {
  int error = 0;
};
// Bytes moved; on a failure, the bytes moved before it.
struct Transfer {
  std::size_t bytes = 0;
  int error = 0;
};
struct Opened {
  Descriptor descriptor;  // valid only when error is 0
  int error = 0;
};
struct FileSize {
  std::int64_t size = 0;
  int error = 0;
};

// descriptor itself, or, when it landed on a standard stream the program was started
// without, a copy above the three with descriptor closed: what is meant for that stream
// must fail, not reach a file or socket opened later. Every call below that makes a descriptor uses
// it.
Opened above_standard_streams(Descriptor descriptor);

// Closes every descriptor above the standard three except those in keep: a resident
// program must not hold a pipe or file its starter handed down.
void close_other_descriptors(std::span<const Descriptor> keep);

// A descriptor that holds one place (on /dev/null), to be given up for a moment when no
// other is left.
Opened open_spare_descriptor();

}  // namespace os
