// The filter's line reader: the lines of a DSZLOG out of blocks the caller reads, by the
// rules of the plain reader the tests keep (which it must agree with byte for byte), found
// 64 bytes at a time. It makes no system call: it says when it needs input, so the caller
// can put out its whole output blocks before it waits for any.
//
// A line ends at a CR, at a CR LF, or at an LF that does not follow a CR; it keeps its
// first 255 characters. The input ends at its physical end or at the first Ctrl-Z.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "log_filter/byte_marks.h"

namespace log_filter {

inline constexpr std::size_t kMaxLineLength = 255;
inline constexpr char kCarriageReturn = '\r';
inline constexpr char kLineFeed = '\n';
inline constexpr char kEndOfFile = '\x1A';  // Ctrl-Z

struct LineReader {
  char* data = nullptr;      // the caller's block: reads land here
  std::size_t capacity = 0;  // bytes a read may bring, kMarkWidth less than the block
  std::size_t start = 0;     // first byte not taken
  std::size_t end = 0;       // one past the last byte read
  std::size_t text_end = 0;  // the first Ctrl-Z in the block, or end
  std::size_t window = 0;    // offset of the 64 bytes that marks covers
  std::uint64_t marks = 0;   // line ends and Ctrl-Z in that window, at or after start
  bool ended = false;        // physical end or Ctrl-Z reached
  bool after_cr = false;     // the last line ended at a CR whose LF may still follow
  bool in_line = false;      // a line runs on from an earlier block; spill holds its start
  std::size_t spilled = 0;   // characters in spill
  // The start of a line that ran across blocks, with room for the 64 bytes read at once.
  std::array<char, kMaxLineLength + kMarkWidth> spill{};
};

// A reader whose reads land in block; block holds more than kMarkWidth bytes, the last
// kMarkWidth of which are read but never filled (their values do not matter).
LineReader open_line_reader(std::span<char> block);

enum class Take { kLine, kNeedInput, kEnd };

struct TakenLine {
  Take take = Take::kEnd;
  // The line without its line end, at most 255 characters; valid until the next call.
  // The kMarkWidth bytes after it may be read (padded_file_name).
  std::string_view text;
};

// The next line; kNeedInput when the block is used up (read, then call took_input),
// kEnd once the input has ended and every line was taken.
TakenLine take_line(LineReader& reader);

// Where the next read lands: read at most input_room(reader).size() bytes into it.
std::span<char> input_room(LineReader& reader);
// The read brought size bytes; 0 is the physical end of the input.
void took_input(LineReader& reader, std::size_t size);

// For a caller that takes the block's lines apart in place (name_picker.h): the offset in the
// block where the next line starts, once the LF of a CR LF the last block ended in is dropped;
// none while a line runs on from an earlier block (take_line ends it) or after the end.
std::optional<std::size_t> next_line_in_block(LineReader& reader);
// Goes on from start, the first byte of a line, after the caller took the lines before it.
void resume_at(LineReader& reader, std::size_t start);

}  // namespace log_filter
