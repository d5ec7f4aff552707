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

// A CR and an LF, as two bytes in memory read at once.
constexpr std::uint16_t kCrLf = std::bit_cast<std::uint16_t>(std::array<char, 2>{'\r', '\n'});

enum class Picked {
  kListFull,       // the list lacks room for the lines of the next windows
  kLineForReader,  // the next line is take_line's
};

// bits without its lowest set bits, one for each index, written out without a loop.
template <std::size_t... I>
[[gnu::always_inline]] inline std::uint64_t without_lowest(std::uint64_t bits,
                                                           std::index_sequence<I...>) {
  ((bits &= bits - 1, static_cast<void>(I)), ...);
  return bits;
}

// 128 bits of a bitmap from some bit on.
struct Bits128 {
  std::uint64_t low;
  std::uint64_t high;
};

// The bit operations of the hot loop, for each set of instructions. Like every helper of the
// loop, they are always inlined: compiled into the AVX2 loop, they use BMI1 and BMI2 too.
struct BasicBits {
  // The offset of the lowest set bit, kNone when there is none: no test for 0.
#if defined(__aarch64__)
  // RBIT and CLZ give 64 for no bit.
  static constexpr unsigned kNone = 64;
  [[gnu::always_inline]] static unsigned lowest(std::uint64_t bits) {
    return static_cast<unsigned>(std::countr_zero(bits));
  }
#else
  static constexpr unsigned kNone = 63;
  [[gnu::always_inline]] static unsigned lowest(std::uint64_t bits) {
    return static_cast<unsigned>(std::countr_zero(bits | std::uint64_t{1} << 63));
  }
#endif
  // The offset of the name's start among word starts, kNone when there are too few.
  [[gnu::always_inline]] static unsigned name_start(std::uint64_t starts) {
    return lowest(without_lowest(starts, std::make_index_sequence<kFileNameWord>()));
  }
  // The 128 bits of bitmap from bit at on; bitmap holds two words past at's.
  [[gnu::always_inline]] static Bits128 at(const std::uint64_t* bitmap, std::size_t at) {
    const std::uint64_t* const words = bitmap + at / 64;
    return {shifted(words[0], words[1], at), shifted(words[1], words[2], at)};
  }
  // The 64 bits of high:low from bit shift % 64 on. The higher word goes left by 64 - shift
  // in two steps, so a shift of 0 stays defined.
  [[gnu::always_inline]] static std::uint64_t shifted(std::uint64_t low, std::uint64_t high,
                                                      std::size_t shift) {
    return (low >> (shift % 64)) | ((high << 1) << (63 - shift % 64));
  }
};

#if defined(LOG_FILTER_AVX2)
struct Bmi2Bits {
  // The offset of the lowest set bit, kNone when there is none (TZCNT): no test for 0 either.
  static constexpr unsigned kNone = 64;
  [[gnu::always_inline]] static unsigned lowest(std::uint64_t bits) {
    return static_cast<unsigned>(std::countr_zero(bits));
  }
  [[gnu::always_inline]] static unsigned name_start(std::uint64_t starts) {
    return lowest(without_lowest(starts, std::make_index_sequence<kFileNameWord>()));
  }
  // Shifts by a register that change no flags (SHRX, SHLX) take fewer steps than SHRD. No
  // lambda: it would not be compiled for BMI2.
  [[gnu::always_inline]] static Bits128 at(const std::uint64_t* bitmap, std::size_t at) {
    const std::uint64_t* const words = bitmap + at / 64;
    const unsigned shift = at % 64;
    return {(words[0] >> shift) | ((words[1] << 1) << (shift ^ 63)),
            (words[1] >> shift) | ((words[2] << 1) << (shift ^ 63))};
  }
};
#endif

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
template <typename Bits>
[[gnu::always_inline]] inline std::size_t pick_line(NamePicker& picker, char* names,
                                                    const char* data, std::size_t start,
                                                    std::size_t end) {
  const std::uint64_t rule = picker.rules[static_cast<unsigned char>(data[start])];
  // The separators of the 128 bytes from start, and the word starts among the first 64 (the
  // line's first byte follows a line end). Those past the line end are another line's, or
  // not marked yet: the line end itself is a separator, so a name ends at the latest there.
  const Bits128 separators = Bits::at(picker.separators.data(), start);
  std::uint64_t starts = ~separators.low & ((separators.low << 1) | 1);
  const unsigned offset = Bits::name_start(starts);
  const std::uint64_t low_after = separators.low & (~std::uint64_t{0} << (offset % 64));
  // Else the high word's lowest: chosen by a mask, not a branch.
  const unsigned in_high = 0u - unsigned{low_after == 0};
  const unsigned end_offset =
      Bits::lowest(low_after) + (in_high & (64 - Bits::kNone + Bits::lowest(separators.high)));
  // The fast way takes a name that starts before offset 63 and is shorter than 64 bytes: no
  // start found gives 63 or 64, and goes the slow way, as does a true 63. Bitwise operators,
  // not logical ones: one branch, almost never taken.
  const std::size_t name = start + offset;
  const unsigned length = end_offset - offset;  // wraps when no start was found
  const unsigned far = ((offset + 1) >> 6) | unsigned{length >= 64} | unsigned{name >= end};
  if ((rule & (kCodeFurther | far)) != 0) {
    picker.used = static_cast<std::size_t>(names - picker.names.data());
    pick_line_slowly(picker, std::string_view(data + start, end - start));
    return picker.used - static_cast<std::size_t>(names - picker.names.data());
  }
  // An unlisted line comes here too: whatever it holds, the copy stays in the block. 64 bytes
  // go at once, whatever the name's length: no branch on it.
  const std::size_t name_length = length & (far - 1);
  std::memcpy(names, data + std::min(name, end), 64);
  std::memcpy(names + name_length, "\r\n", 2);
  return (name_length + 2) & rule;
}

#if defined(LOG_FILTER_AVX2)
// The name's start at once: PDEP puts a bit where the eleventh word starts. Only for
// processors where it is fast (those with AVX-512); some older ones take a long microcode
// path.
struct DepositBits : Bmi2Bits {
  [[gnu::target("bmi2")]] static unsigned name_start(std::uint64_t starts) {
    return lowest(_pdep_u64(std::uint64_t{1} << kFileNameWord, starts));
  }
};
#endif

struct BasicMarks : BasicBits {
  [[gnu::always_inline]] static LineMarks of(const char* bytes) { return line_marks64(bytes); }
};

#if defined(LOG_FILTER_AVX2)
struct Avx2Marks : Bmi2Bits {
  [[gnu::target("avx2")]] static LineMarks of(const char* bytes) {
    return line_marks64_avx2(bytes);
  }
};

struct Avx512Marks : DepositBits {
  [[gnu::target("avx512f,avx512bw")]] static LineMarks of(const char* bytes) {
    return line_marks64_avx512(bytes);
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
      line_ends[ends] = static_cast<std::uint32_t>(at + Marks::lowest(found));
      line_ends[ends + 1] = static_cast<std::uint32_t>(at + Marks::lowest(rest));
      ends += std::size_t{found != 0} + std::size_t{rest != 0};
      for (std::uint64_t more = rest & (rest - 1); more != 0; more &= more - 1) {
        line_ends[ends++] = static_cast<std::uint32_t>(at + Marks::lowest(more));
      }
    }
    // Only the first window can hold ends before start, only the last ends from last on.
    std::size_t i = 0;
    while (i < ends && line_ends[i] < start) ++i;
    while (ends > i && line_ends[ends - 1] >= last) --ends;
    char* names = picker.names.data() + picker.used;
    for (; i < ends; ++i) {
      const std::size_t end = line_ends[i];
      names += pick_line<Marks>(picker, names, data, start, end);
      // Past the line end, and past the LF of a CR LF.
      std::uint16_t pair;
      std::memcpy(&pair, data + end, 2);
      const bool cr_lf = pair == kCrLf;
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

[[gnu::target("avx512f,avx512bw,avx2,bmi,bmi2")]] Picked pick_avx512(LineReader& reader,
                                                                     NamePicker& picker) {
  return pick_with<Avx512Marks>(reader, picker);
}
#endif

Picked pick_names(LineReader& reader, NamePicker& picker) {
#if defined(LOG_FILTER_AVX2)
  if (picker.instructions == PickInstructions::kAvx512) return pick_avx512(reader, picker);
  if (picker.instructions == PickInstructions::kAvx2) return pick_avx2(reader, picker);
#endif
  return pick_basic(reader, picker);
}

}  // namespace

bool processor_has(PickInstructions instructions) {
#if defined(LOG_FILTER_AVX2)
  const bool bit_operations = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  switch (instructions) {
    case PickInstructions::kBasic:
      return true;
    case PickInstructions::kAvx2:
      return bit_operations && __builtin_cpu_supports("avx2");
    case PickInstructions::kAvx512:
      return bit_operations && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw");
  }
  return false;
#else
  return instructions == PickInstructions::kBasic;
#endif
}

PickInstructions fastest_pick_instructions() {
  for (const PickInstructions instructions : {PickInstructions::kAvx512, PickInstructions::kAvx2}) {
    if (processor_has(instructions)) return instructions;
  }
  return PickInstructions::kBasic;
}

void start_picking(NamePicker& picker, Mode mode, PickInstructions instructions) {
  picker.mode = mode;
  picker.instructions = instructions;
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    if (ch == ' ') {
      picker.rules[c] = kCodeFurther;
    } else {
      picker.rules[c] = is_listed(mode, code_direction(ch)) ? kListed : 0;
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
