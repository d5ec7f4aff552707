#include "log_filter/line_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace log_filter {
namespace {

// The line ends and Ctrl-Z among the 64 bytes at reader.window; none past the data read.
std::uint64_t window_marks(const LineReader& reader) {
  std::uint64_t marks =
      marks64(reader.data + reader.window, kCarriageReturn, kLineFeed, kEndOfFile);
  const std::size_t left = reader.end - reader.window;
  if (left < kMarkWidth) marks &= (std::uint64_t{1} << left) - 1;
  return marks;
}

// The offset of the next line end or Ctrl-Z at or after start, or end when the block has none.
std::size_t next_mark(LineReader& reader) {
  while (reader.marks == 0) {
    reader.window += kMarkWidth;
    if (reader.window >= reader.end) return reader.end;
    reader.marks = window_marks(reader);
  }
  return reader.window + static_cast<std::size_t>(std::countr_zero(reader.marks));
}

// Keeps as much of data[from, to) as still fits in the line that runs across blocks.
void keep(LineReader& reader, std::size_t from, std::size_t to) {
  const std::size_t taken = std::min(to - from, kMaxLineLength - reader.spilled);
  std::memcpy(reader.spill.data() + reader.spilled, reader.data + from, taken);
  reader.spilled += taken;
}

std::string_view line_text(LineReader& reader, std::size_t from, std::size_t to) {
  if (reader.in_line) {
    keep(reader, from, to);
    reader.in_line = false;
    return {reader.spill.data(), reader.spilled};
  }
  return {reader.data + from, std::min(to - from, kMaxLineLength)};
}

}  // namespace

LineReader open_line_reader(std::span<char> block) {
  LineReader reader;
  reader.data = block.data();
  reader.capacity = block.size() > kMarkWidth ? block.size() - kMarkWidth : 0;
  return reader;
}

std::span<char> input_room(LineReader& reader) {
  return {reader.data, reader.capacity};
}

void took_input(LineReader& reader, std::size_t size) {
  reader.start = 0;
  reader.end = size;
  reader.text_end = first_of(reader.data, size, kEndOfFile);
  reader.window = 0;
  reader.marks = size != 0 ? window_marks(reader) : 0;
  if (size == 0) reader.ended = true;
}

std::optional<std::size_t> next_line_in_block(LineReader& reader) {
  if (reader.ended || reader.in_line) return std::nullopt;
  if (reader.after_cr && reader.start < reader.end) {
    reader.after_cr = false;
    if (reader.data[reader.start] == kLineFeed) resume_at(reader, reader.start + 1);
  }
  if (reader.after_cr) return std::nullopt;
  return reader.start;
}

void resume_at(LineReader& reader, std::size_t start) {
  reader.start = start;
  reader.window = start - start % kMarkWidth;
  reader.marks = reader.window < reader.end
                     ? window_marks(reader) & (~std::uint64_t{0} << (start - reader.window))
                     : 0;
}

TakenLine take_line(LineReader& reader) {
  for (;;) {
    if (reader.ended) {
      if (!reader.in_line) return {Take::kEnd, {}};
      reader.in_line = false;  // a last line without a line end
      return {Take::kLine, {reader.spill.data(), reader.spilled}};
    }
    if (reader.start == reader.end) return {Take::kNeedInput, {}};
    const std::size_t mark = next_mark(reader);
    if (reader.after_cr) {
      reader.after_cr = false;
      if (mark == reader.start && reader.data[mark] == kLineFeed) {  // the LF of a CR LF
        reader.marks &= reader.marks - 1;
        ++reader.start;
        continue;
      }
    }
    if (mark == reader.end) {  // the line runs on into the next block
      if (!reader.in_line) reader.spilled = 0;
      reader.in_line = true;
      keep(reader, reader.start, reader.end);
      reader.start = reader.end;
      return {Take::kNeedInput, {}};
    }
    const std::size_t from = reader.start;
    const char found = reader.data[mark];
    reader.marks &= reader.marks - 1;
    reader.start = mark + 1;
    if (found == kEndOfFile) {
      reader.ended = true;
      if (!reader.in_line && mark == from) return {Take::kEnd, {}};
    } else if (found == kCarriageReturn) {
      // Most lines end in CR LF: take the LF now when it lies in the same 64 bytes.
      const std::size_t next = mark + 1;
      if (next < reader.end && next - reader.window < kMarkWidth &&
          reader.data[next] == kLineFeed) {
        reader.marks &= reader.marks - 1;
        reader.start = next + 1;
      } else {
        reader.after_cr = true;
      }
    }
    return {Take::kLine, line_text(reader, from, mark)};
  }
}

}  // namespace log_filter
