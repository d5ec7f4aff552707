// What the fuzz targets share: a failed property ends the run as a crash, a console that
// keeps what a program printed, and LL_Setup's identification check written out plainly.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "common/output.h"

namespace fuzz {

inline void require(bool holds) {
  if (!holds) std::abort();
}

// Whether a driver's identification passes LL_Setup's check: "Lark!Lin" with A to Z folded.
inline bool begins_with_lark_line(std::string_view text) {
  constexpr std::string_view kPrefix = "lark!lin";
  if (text.size() < kPrefix.size()) return false;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != kPrefix[i]) return false;
  }
  return true;
}

// Standard output as a file in memory, emptied for each input.
class Console {
 public:
  Console() : fd_(memfd_create("console", MFD_CLOEXEC)) { require(fd_ >= 0); }
  ~Console() { ::close(fd_); }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // LL_Setup's output on the emptied console: each line handed over at its CR LF.
  common::BufferedOutput fresh_line_output() {
    require(::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0);
    return common::open_line_output(os::Descriptor(fd_));
  }
  std::string text() const {
    std::string text(static_cast<std::size_t>(::lseek(fd_, 0, SEEK_END)), '\0');
    require(::pread(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()));
    return text;
  }

 private:
  int fd_;
};

}  // namespace fuzz
