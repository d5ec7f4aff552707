#include "log_filter/log_line.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace log_filter {
namespace {

// Bit i set where line[at + i] is a space or lies past the line's end, for i in 0..63.
// Finding the file name through these bits takes a few operations per word instead of a
// loop over every character, which is where the filter's time went.
std::uint64_t space_bits(std::string_view line, std::size_t at) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 64; i += 16) {
    const std::size_t from = at + i;
    if (from >= line.size()) {
      bits |= std::uint64_t{0xFFFF} << i;
      continue;
    }
    alignas(16) char tail[16];
    const char* chars = line.data() + from;
    if (line.size() - from < 16) {  // never read past the line
      std::memset(tail, ' ', sizeof tail);
      std::memcpy(tail, chars, line.size() - from);
      chars = tail;
    }
#if defined(__SSE2__)
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars));
    const auto part = static_cast<std::uint16_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(' '))));
#else
    std::uint16_t part = 0;
    for (int j = 0; j < 16; ++j) part |= static_cast<std::uint16_t>((chars[j] == ' ') << j);
#endif
    bits |= std::uint64_t{part} << i;
  }
  return bits;
}

}  // namespace

std::string_view next_word(std::string_view& remaining) {
  const char* first = remaining.data();
  const char* last = first + remaining.size();
  while (first < last && *first == ' ') ++first;
  while (last > first && last[-1] == ' ') --last;
  const char* space = first;
  while (space < last && *space != ' ') ++space;
  remaining = std::string_view(space, static_cast<std::size_t>(last - space));
  return std::string_view(first, static_cast<std::size_t>(space - first));
}

LineWords split_line(std::string_view line) {
  LineWords words;
  for (std::string_view& word : words) word = next_word(line);
  return words;
}

std::string_view transfer_code(std::string_view line) {
  return next_word(line);
}

std::string_view file_name(std::string_view line) {
  std::size_t to_pass = kFileNameWord;  // word starts before the name's
  std::uint64_t carry = 0;              // 1 when the character before this 64 is no space
  for (std::size_t at = 0; at < line.size(); at += 64) {
    const std::uint64_t spaces = space_bits(line, at);
    const std::uint64_t other = ~spaces;
    std::uint64_t starts = other & ~((other << 1) | carry);
    carry = other >> 63;
    for (; starts != 0; starts &= starts - 1) {
      if (to_pass-- != 0) continue;
      const std::size_t start = at + static_cast<std::size_t>(std::countr_zero(starts));
      // The name runs to the next space; bits past the line's end are set, so there is one.
      std::size_t chunk = at;
      std::uint64_t after = spaces & (~std::uint64_t{0} << (start - at));
      while (after == 0) {
        chunk += 64;
        after = space_bits(line, chunk);
      }
      const std::size_t end = chunk + static_cast<std::size_t>(std::countr_zero(after));
      return std::string_view(line.data() + start, end - start);
    }
  }
  return {};
}

Direction classify(std::string_view transfer_code) {
  if (transfer_code.empty()) return Direction::kNone;
  const char c = transfer_code.front();
  if (c == 'E' || c == 'e' || c == 'L' || c == 'l') return Direction::kNone;
  if (c >= 'a' && c <= 'z') return Direction::kOutgoing;
  if (c >= 'A' && c <= 'Z') return Direction::kIncoming;
  return Direction::kNone;
}

}  // namespace log_filter
