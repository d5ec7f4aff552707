// Output lines (text + CR LF) and the 128-byte output buffer.
//
// Files and pipes get the buffer: a block goes out each time it is full and at flush,
// so a failing write shows at the line during which a block went out. A character
// device gets each line handed over at its CR LF.
//
// Batched output keeps many whole blocks and hands them over in one write, yet what a
// user can see stays that of one block at a time: at a failure the file holds exactly
// the bytes that block-at-a-time writing would have left and the same error number comes
// back, for the same step, as long as the caller keeps to two rules. Push the whole
// blocks out (push_whole_blocks) before waiting for input and before writing lines that
// a failure would report at another step; and end with push_whole_blocks at the lines'
// step, then flush at the end's step.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "os/os.h"

namespace common {

inline constexpr std::size_t kOutputBlockSize = 128;
inline constexpr std::string_view kLineEnd = "\r\n";

struct BufferedOutput {
  os::Descriptor to;
  bool line_at_a_time = false;  // a character device
  std::size_t used = 0;
  std::span<char> room;  // the caller's whole blocks (batched output); empty: block below
  std::array<char, kOutputBlockSize> block{};
};

// Output on to, buffered a block at a time, or line at a time as the descriptor's kind asks.
BufferedOutput open_output(os::Descriptor to);
// As open_output, but keeps whole blocks in room (a multiple of 128 bytes, at least 128)
// and writes as many as are ready at once.
BufferedOutput open_batched_output(os::Descriptor to, std::span<char> room);
// Output on to that hands over each line at its CR LF, whatever to is.
BufferedOutput open_line_output(os::Descriptor to);

// Writes text and CR LF; returns 0 or the error number of the first block that failed.
// A failed block is dropped from the buffer with everything after it.
int write_line(BufferedOutput& out, std::string_view text);
// Writes out every whole block held, keeps the rest; returns 0 or the error number.
int push_whole_blocks(BufferedOutput& out);
// Writes out everything held; returns 0 or the error number.
int flush(BufferedOutput& out);

}  // namespace common
