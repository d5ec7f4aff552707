#include "tests/support/reference/text_input.h"

#include <cstring>
#include <string_view>

#include "os/os.h"

namespace reference {
namespace {

// Makes sure at least one unread byte is in the block unless the input has ended.
int fill(TextInput& in) {
  if (in.start < in.end || in.ended) return 0;
  const os::Transfer got = os::read_some(in.from, in.block.data(), in.block.size());
  if (got.error != 0) return got.error;
  in.start = 0;
  in.end = got.bytes;
  if (in.end == 0) in.ended = true;
  // One search a block for the Ctrl-Z, instead of one a line.
  const void* eof = std::memchr(in.block.data(), kEndOfFile, in.end);
  in.stop =
      eof ? static_cast<std::size_t>(static_cast<const char*>(eof) - in.block.data()) : in.end;
  return 0;
}

// Moves to the next line's first byte, reading as needed: past the LF of a line that ended
// in CR LF; the input has ended when that byte is the Ctrl-Z.
int reach_next_line(TextInput& in) {
  for (;;) {
    if (const int error = fill(in)) return error;
    if (in.ended) return 0;
    if (in.after_cr) {
      in.after_cr = false;
      if (in.block[in.start] == kLineFeed) {
        ++in.start;
        continue;
      }
    }
    if (in.start == in.stop) in.ended = true;  // at the Ctrl-Z
    return 0;
  }
}

}  // namespace

TextInput open_text_input(os::Descriptor from, std::span<char> block) {
  TextInput in;
  in.from = from;
  in.block = block;
  return in;
}

bool at_text_end(TextInput& in, int& error) {
  error = reach_next_line(in);
  return in.ended;
}

TextLine read_text_line(TextInput& in, common::ShortString& spill) {
  spill.clear();
  bool spilled = false;
  while (!in.ended) {
    const char* bytes = in.block.data() + in.start;
    const std::size_t left = in.stop - in.start;
    std::size_t taken = 0;
    while (taken < left && bytes[taken] != kCarriageReturn && bytes[taken] != kLineFeed) ++taken;
    const bool line_end = taken < left;
    in.start += taken;
    if (line_end) {
      in.after_cr = bytes[taken] == kCarriageReturn;
      ++in.start;
    } else if (in.start < in.end) {  // at the Ctrl-Z
      in.ended = true;
    }
    if (!spilled && (line_end || in.ended)) {
      // The whole line lies in the block: no copy.
      return {0, std::string_view(bytes, taken < spill.kMaxLength ? taken : spill.kMaxLength)};
    }
    spill.append(std::string_view(bytes, taken));  // beyond 255 the rest is skipped
    spilled = true;
    if (line_end || in.ended) break;
    if (const int error = fill(in)) return {error, spill.view()};
  }
  return {0, spill.view()};
}

}  // namespace reference
