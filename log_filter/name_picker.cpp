#include "log_filter/name_picker.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "log_filter/log_line.h"

namespace log_filter {
namespace {

constexpr std::size_t kPickBytes = kPickWindows * kMarkWidth;
// The most that the lines ending in kPickWindows windows add to the list: their names (parts
// of those bytes, the first line's begun up to 255 bytes before), CR LF for each line, and
// the bytes copied past the last name.
constexpr std::size_t kPickRoom = kPickBytes + kMaxLineLength + 2 * kPickBytes + kMarkWidth + 2;
static_assert(kPickRoom <= kNameListSize);

enum class Picked {
  kListFull,       // the list lacks room for the lines of the next windows
  kLineForReader,  // the next line is take_line's
};

// The helpers of the hot loop are always inlined: compiled into the AVX2 loop, they get the
// instructions of BMI1 and BMI2 too.

// The 64 bits of bitmap from bit at on; bitmap holds a word past at's.
[[gnu::always_inline]] inline std::uint64_t bits_at(const std::uint64_t* bitmap, std::size_t at) {
  const std::size_t word = at / 64;
  const unsigned shift = at % 64;
#if defined(__SIZEOF_INT128__)
  // One double shift where the machine has it.
  const unsigned __int128 both =
      (static_cast<unsigned __int128>(bitmap[word + 1]) << 64) | bitmap[word];
  return static_cast<std::uint64_t>(both >> shift);
#else
  // The next word goes left by 64 - shift in two steps, so a shift of 0 stays defined.
  return (bitmap[word] >> shift) | ((bitmap[word + 1] << 1) << (63 - shift));
#endif
}

// bits without its lowest set bits, one for each index, written out without a loop.
template <std::size_t... I>
[[gnu::always_inline]] inline std::uint64_t without_lowest(std::uint64_t bits,
                                                           std::index_sequence<I...>) {
  ((bits &= bits - 1, static_cast<void>(I)), ...);
  return bits;
}

// The offset of the lowest set bit, any value when there is none: no test for 0, no branch.
[[gnu::always_inline]] inline unsigned lowest_bit(std::uint64_t bits) {
  return static_cast<unsigned>(std::countr_zero(bits | std::uint64_t{1} << 63));
}

// Adds name and CR LF; the list has room for kMaxLineLength bytes and CR LF.
void add_name(NamePicker& picker, std::string_view name) {
  char* const to = std::copy(name.begin(), name.end(), picker.names.data() + picker.used);
  std::memcpy(to, "\r\n", 2);
  picker.used += name.size() + 2;
}

// A line as the reader gives it (at most 255 characters), through the reader's own finders.
void pick_whole_line(NamePicker& picker, std::string_view line) {
  if (is_listed(picker.mode, line_direction(line))) add_name(picker, padded_file_name(line));
}

// A line the fast way cannot take.
[[gnu::noinline]] void pick_line_slowly(NamePicker& picker, std::string_view line) {
  pick_whole_line(picker, line.substr(0, kMaxLineLength));
}

// The line from start to end (its line end) of data, a block whose separators are marked:
// adds its name and CR LF at names when its first character lists it, and returns the bytes
// added. Every line costs the same operations, listed or not: which lines a mode lists
// follows no pattern a branch could learn.
[[gnu::always_inline]] inline std::size_t pick_line(NamePicker& picker, char* names,
                                                    const char* data, std::size_t start,
                                                    std::size_t end) {
  const unsigned first = picker.first[static_cast<unsigned char>(data[start])];
  // Word starts in the 64 bytes from start (the line's first byte follows a line end); those
  // past the line end are another line's, or not marked yet.
  const std::uint64_t separators = bits_at(picker.separators.data(), start);
  std::uint64_t starts = ~separators & ((separators << 1) | 1);
  starts = without_lowest(starts, std::make_index_sequence<kFileNameWord>());
  const std::size_t name = start + lowest_bit(starts);
  // The line end is a separator too: the name ends at the latest there.
  const std::size_t name_at = std::min(name, end);
  const std::uint64_t after_name = bits_at(picker.separators.data(), name_at);
  const std::size_t name_length = lowest_bit(after_name);
  // Bitwise operators, not logical ones: one branch, almost never taken.
  const unsigned unusual =
      (first & kCodeFurther) |
      (first & (unsigned{starts == 0} | unsigned{name >= end} | unsigned{after_name == 0}));
  if (unusual != 0) {
    picker.used = static_cast<std::size_t>(names - picker.names.data());
    pick_line_slowly(picker, std::string_view(data + start, end - start));
    return picker.used - static_cast<std::size_t>(names - picker.names.data());
  }
  std::memcpy(names, data + name_at, 32);
  if (name_length > 32) std::memcpy(names + 32, data + name_at + 32, name_length - 32);
  std::memcpy(names + name_length, "\r\n", 2);
  return (name_length + 2) & (std::size_t{0} - (first & kListed));
}

struct BasicMarks {
  [[gnu::always_inline]] static LineMarks of(const char* bytes) { return line_marks64(bytes); }
};

#if defined(LOG_FILTER_AVX2)
struct Avx2Marks {
  [[gnu::target("avx2")]] static LineMarks of(const char* bytes) {
    return line_marks64_avx2(bytes);
  }
};
#endif

// Lists the names of the lines from the reader's next line on that lie wholly in its block,
// and moves the reader past them, until the list lacks room for the next windows' lines or
// the next line is one the reader must take: one that runs into the next block or ends at
// the block's last byte (a CR whose LF the next read may bring), or one at a Ctrl-Z. With
// the masks of Marks; inlined into a function compiled for their instructions.
template <typename Marks>
[[gnu::always_inline]] inline Picked pick_with(LineReader& reader, NamePicker& picker) {
  const std::optional<std::size_t> next = next_line_in_block(reader);
  if (!next || reader.end == 0 || reader.end > kPickBlockSize) return Picked::kLineForReader;
  const char* const data = reader.data;
  // Lines end before the Ctrl-Z; a line end at the block's last byte may be a CR whose LF
  // the next read brings, so that line is left to the reader.
  const std::size_t last = reader.text_end < reader.end ? reader.text_end : reader.end - 1;
  std::size_t start = *next;
  std::size_t window = start / kMarkWidth;
  const std::size_t windows_end = (last + kMarkWidth - 1) / kMarkWidth;
  // No LF at start belongs to a CR before it: the reader drops such an LF before it gives
  // out the line after it.
  std::uint64_t cr_before = 0;
  while (start < last && window < windows_end) {
    if (picker.used + kPickRoom > kNameListSize) {
      resume_at(reader, start);
      return Picked::kListFull;
    }
    // The windows' separators and line ends (a CR, or an LF that follows no CR), the ends
    // as a list, two a window without a branch.
    const std::size_t windows_to = std::min(window + kPickWindows, windows_end);
    std::uint32_t* const line_ends = picker.line_ends.data();
    std::size_t ends = 0;
    for (; window < windows_to; ++window) {
      const std::size_t at = window * kMarkWidth;
      const LineMarks marks = Marks::of(data + at);
      picker.separators[window] = marks.carriage_returns | marks.line_feeds | marks.spaces;
      const std::uint64_t found = marks.carriage_returns |
                                  (marks.line_feeds & ~((marks.carriage_returns << 1) | cr_before));
      cr_before = marks.carriage_returns >> 63;
      const std::uint64_t rest = found & (found - 1);
      line_ends[ends] = static_cast<std::uint32_t>(at + lowest_bit(found));
      line_ends[ends + 1] = static_cast<std::uint32_t>(at + lowest_bit(rest));
      ends += std::size_t{found != 0} + std::size_t{rest != 0};
      for (std::uint64_t more = rest & (rest - 1); more != 0; more &= more - 1) {
        line_ends[ends++] = static_cast<std::uint32_t>(at + lowest_bit(more));
      }
    }
    // Only the first window can hold ends before start, only the last ends from last on.
    std::size_t i = 0;
    while (i < ends && line_ends[i] < start) ++i;
    while (ends > i && line_ends[ends - 1] >= last) --ends;
    char* names = picker.names.data() + picker.used;
    for (; i < ends; ++i) {
      const std::size_t end = line_ends[i];
      names += pick_line(picker, names, data, start, end);
      // Past the line end, and past the LF of a CR LF.
      const bool cr_lf = (data[end] == kCarriageReturn) & (data[end + 1] == kLineFeed);
      start = end + 1 + std::size_t{cr_lf};
    }
    picker.used = static_cast<std::size_t>(names - picker.names.data());
  }
  resume_at(reader, start);
  return Picked::kLineForReader;
}

Picked pick_basic(LineReader& reader, NamePicker& picker) {
  return pick_with<BasicMarks>(reader, picker);
}

#if defined(LOG_FILTER_AVX2)
[[gnu::target("avx2,bmi,bmi2")]] Picked pick_avx2(LineReader& reader, NamePicker& picker) {
  return pick_with<Avx2Marks>(reader, picker);
}
#endif

Picked pick_names(LineReader& reader, NamePicker& picker) {
#if defined(LOG_FILTER_AVX2)
  if (picker.instructions == PickInstructions::kAvx2) return pick_avx2(reader, picker);
#endif
  return pick_basic(reader, picker);
}

}  // namespace

PickInstructions fastest_pick_instructions() {
#if defined(LOG_FILTER_AVX2)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("bmi2")) {
    return PickInstructions::kAvx2;
  }
#endif
  return PickInstructions::kBasic;
}

void start_picking(NamePicker& picker, Mode mode, PickInstructions instructions) {
  picker.mode = mode;
  picker.instructions = instructions;
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    if (ch == ' ') {
      picker.first[c] = kCodeFurther;
    } else {
      picker.first[c] = is_listed(mode, code_direction(ch)) ? kListed : 0;
    }
  }
  picker.used = 0;
}

Listing list_names(LineReader& reader, NamePicker& picker) {
  for (;;) {
    if (pick_names(reader, picker) == Picked::kListFull) return Listing::kListFull;
    if (picker.used + kMaxLineLength + 2 > kNameListSize) return Listing::kListFull;
    const TakenLine line = take_line(reader);
    if (line.take == Take::kNeedInput) return Listing::kNeedInput;
    if (line.take == Take::kEnd) return Listing::kEnd;
    pick_whole_line(picker, line.text);
  }
}

}  // namespace log_filter
