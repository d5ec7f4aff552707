// Output lines (text + CR LF) and the 128-byte output buffer.
//
// Files and pipes get the buffer: a block goes out each time it is full and at flush,
// so a failing write shows at the line during which a block went out. A character
// device gets each line handed over at its CR LF.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace common {

inline constexpr std::size_t kOutputBlockSize = 128;
inline constexpr std::string_view kLineEnd = "\r\n";

struct BufferedOutput {
  int fd = -1;
  bool line_at_a_time = false;  // a character device
  std::size_t used = 0;
  std::array<char, kOutputBlockSize> block{};
};

// Output on fd, buffered or line at a time as the descriptor's kind asks.
BufferedOutput open_output(int fd);
// Output on fd that hands over each line at its CR LF, whatever fd is.
BufferedOutput open_line_output(int fd);

// Writes text and CR LF; returns 0 or the error number of the first block that failed.
// A failed block is dropped from the buffer, as is the rest of the line.
int write_line(BufferedOutput& out, std::string_view text);
// Writes out what the buffer holds; returns 0 or the error number.
int flush(BufferedOutput& out);

}  // namespace common
