#include "log_filter/log_line.h"

#include <array>
#include <bit>
#include <cstdint>

#include "log_filter/byte_marks.h"

namespace log_filter {
namespace {

// Bit i set where line[at + i] is a space or lies past the line's end, for i in 0..63.
// Finding the file name through these bits takes a few operations per word instead of a
// loop over every character. The 64 bytes from at may run past the line into its padding.
std::uint64_t space_bits(std::string_view line, std::size_t at) {
  if (at >= line.size()) return ~std::uint64_t{0};
  const std::size_t left = line.size() - at;
  std::uint64_t bits = marks64(line.data() + at, ' ');
  if (left < kMarkWidth) bits |= ~std::uint64_t{0} << left;
  return bits;
}

}  // namespace

std::string_view padded_file_name(std::string_view line) {
  std::size_t to_pass = kFileNameWord;  // word starts before the name's
  std::uint64_t carry = 0;              // 1 when the character before these 64 is no space
  for (std::size_t at = 0; at < line.size(); at += kMarkWidth) {
    const std::uint64_t spaces = space_bits(line, at);
    const std::uint64_t other = ~spaces;
    std::uint64_t starts = other & ~((other << 1) | carry);
    carry = other >> 63;
    // Mostly the name starts in the first 64 bytes: drop the starts before it unchecked,
    // and count them only when too few were there.
    std::uint64_t left = starts;
    if (to_pass == kFileNameWord) {
      for (std::size_t i = 0; i < kFileNameWord; ++i) left &= left - 1;  // unrolled
    } else {
      for (std::size_t i = 0; i < to_pass; ++i) left &= left - 1;
    }
    if (left == 0) {
      for (; starts != 0; starts &= starts - 1) --to_pass;
      continue;
    }
    starts = left;
    to_pass = 0;
    const std::size_t start = at + static_cast<std::size_t>(std::countr_zero(starts));
    // The name runs to the next space; bits past the line's end are set, so there is one.
    std::size_t chunk = at;
    std::uint64_t after = spaces & (~std::uint64_t{0} << (start - at));
    while (after == 0) {
      chunk += kMarkWidth;
      after = space_bits(line, chunk);
    }
    const std::size_t end = chunk + static_cast<std::size_t>(std::countr_zero(after));
    return std::string_view(line.data() + start, end - start);
  }
  return {};
}

Direction line_direction(std::string_view line) {
  // The direction of every first character, so a line costs one look-up.
  static constexpr auto kDirections = [] {
    std::array<Direction, 256> directions{};
    for (int c = 0; c < 256; ++c) directions[c] = code_direction(static_cast<char>(c));
    return directions;
  }();
  std::size_t first = 0;
  while (first < line.size() && line[first] == ' ') ++first;
  if (first == line.size()) return Direction::kNone;
  return kDirections[static_cast<unsigned char>(line[first])];
}

}  // namespace log_filter
