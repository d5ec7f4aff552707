// The plain reader: standard input read as text, one rule at a time. A line ends at a CR,
// at a CR LF (the LF belongs to that line end), or at an LF that does not follow a CR: logs
// written on today's systems end their lines with LF alone, and a log that several programs
// append to holds both. A line keeps its first 255 characters and the rest, up to and
// including its line end, is skipped. The input ends at its physical end or at the first
// Ctrl-Z; a last line without a line end is still read.
//
// XFERPICK reads through the faster log_filter/line_reader.h; this one is what that must
// agree with.
// Memory is the caller's block and one short string, whatever the input holds.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "common/short_string.h"
#include "os/os.h"

namespace reference {

inline constexpr char kCarriageReturn = '\r';
inline constexpr char kLineFeed = '\n';
inline constexpr char kEndOfFile = '\x1A';  // Ctrl-Z

struct TextInput {
  os::Descriptor from;
  std::span<char> block;  // where reads land; a larger block means fewer reads
  std::size_t start = 0;  // first unread byte in block
  std::size_t end = 0;    // one past the last byte read into block
  std::size_t stop = 0;   // the first Ctrl-Z in block, or end: no text lies beyond it
  bool ended = false;     // physical end or Ctrl-Z reached
  bool after_cr = false;  // the last line ended at a CR whose LF may still follow
};

TextInput open_text_input(os::Descriptor from, std::span<char> block);

// True when no further line can be read. Reads a block when none is pending.
// Fills error with 0 or the error number of a failed read.
bool at_text_end(TextInput& in, int& error);

struct TextLine {
  int error = 0;          // 0, or the error number of a failed read
  std::string_view text;  // the line without its line end, at most 255 characters
};

// Reads the next line; call it only after at_text_end said false. The text stays valid
// until the next call of either: it lies in the block when the whole line does, else in
// spill, which holds the line pieced together across reads.
TextLine read_text_line(TextInput& in, common::ShortString& spill);

}  // namespace reference
