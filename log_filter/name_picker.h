// The names a mode lists, taken from the reader's blocks the fast way: the lines that lie
// wholly in a block are taken apart together, from one pass over its bytes that marks every
// CR, LF and space (64 bytes at a time), without a branch that depends on the line. A line
// of unusual shape (a code after spaces, a name that starts past its first 64 bytes or runs
// 64 bytes or more, fewer than eleven words), and every line the reader must piece together
// or decide (across blocks, at a Ctrl-Z, at the block's last byte), goes through take_line,
// line_direction and padded_file_name instead. Either way each line gives what those give.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "log_filter/byte_marks.h"
#include "log_filter/filter.h"
#include "log_filter/line_reader.h"

namespace log_filter {

// The largest block the picker takes apart; the lines of a larger one go through the reader.
inline constexpr std::size_t kPickBlockSize = 64 * 1024;
// Lines are picked from this many 64-byte windows at once.
inline constexpr std::size_t kPickWindows = 16;
// Bytes of names the picker holds before they must be written out.
inline constexpr std::size_t kNameListSize = 8 * 1024;

// What the picker compares bytes with: SSE2 on x86-64, NEON on arm64, plain C++ elsewhere;
// on an x86-64 processor that has them, AVX2 with the bit operations of BMI1 and BMI2, or
// AVX-512BW, whose processors all deposit bits (PDEP) fast too.
enum class PickInstructions { kBasic, kAvx2, kAvx512 };

// Whether this processor has instructions (kBasic it always has).
bool processor_has(PickInstructions instructions);
// The fastest instructions this processor offers the picker.
PickInstructions fastest_pick_instructions();

// How a line's first character decides it in the picker's mode: the bits of kListed mask
// the length of a name to add, the bit of kCodeFurther is none of them.
inline constexpr std::uint64_t kListed = ~std::uint64_t{0} >> 1;       // the mode lists the name
inline constexpr std::uint64_t kCodeFurther = std::uint64_t{1} << 63;  // a space: code further on

struct NamePicker {
  Mode mode{};
  PickInstructions instructions = PickInstructions::kBasic;
  std::array<std::uint64_t, 256> rules{};  // kListed, kCodeFurther or 0 for each character
  // Names listed and not yet written, each followed by CR LF; the kMarkWidth bytes past
  // kNameListSize take what is copied past a name.
  std::size_t used = 0;
  std::array<char, kNameListSize + kMarkWidth> names{};
  // Where the block's CRs, LFs and spaces are, one bit a byte, and two words more, for the 128
  // bits read from any offset.
  std::array<std::uint64_t, kPickBlockSize / kMarkWidth + 3> separators{};
  // The line ends in the windows at hand.
  std::array<std::uint32_t, kPickWindows * kMarkWidth + 2> line_ends{};
};

// Sets picker to list what mode lists, comparing bytes with instructions, with no names held.
void start_picking(NamePicker& picker, Mode mode, PickInstructions instructions);

enum class Listing {
  kListFull,   // write out the names held, then go on
  kNeedInput,  // the block is used up: write out the names, read, took_input, go on
  kEnd,        // the input has ended: write out the names; there are no more
};

// Lists the names of the reader's next lines in picker, in their order, until one of the
// three above.
Listing list_names(LineReader& reader, NamePicker& picker);

// The names listed and not yet written, each followed by CR LF.
inline std::string_view listed_names(const NamePicker& picker) {
  return {picker.names.data(), picker.used};
}

}  // namespace log_filter
