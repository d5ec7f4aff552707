#include "log_filter/log_line.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace log_filter {
namespace {

// One bit per character of a line shorter than 256: set where the character is a space or
// lies past the line's end. Words then fall out of a few bit operations per word instead
// of a loop over every character, which is where the filter spent its time.
constexpr std::size_t kMaskBits = 256;
constexpr std::size_t kMaskWords = kMaskBits / 64;
using BitSet = std::array<std::uint64_t, kMaskWords>;

BitSet space_mask(std::string_view line) {
  BitSet mask{};
  alignas(16) char chars[kMaskBits];
  const std::size_t size = line.size();
  const std::size_t covered = (size + 15) / 16 * 16;
  std::memcpy(chars, line.data(), size);
  std::memset(chars + size, ' ', covered - size);
#if defined(__SSE2__)
  const __m128i spaces = _mm_set1_epi8(' ');
  for (std::size_t at = 0; at < covered; at += 16) {
    const __m128i block = _mm_load_si128(reinterpret_cast<const __m128i*>(chars + at));
    const auto bits = static_cast<std::uint64_t>(
        static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, spaces))));
    mask[at / 64] |= bits << (at % 64);
  }
#else
  for (std::size_t at = 0; at < covered; ++at) {
    mask[at / 64] |= std::uint64_t{chars[at] == ' '} << (at % 64);
  }
#endif
  for (std::size_t word = 0; word < kMaskWords; ++word) {
    const std::size_t low = word * 64;
    if (covered <= low) {
      mask[word] = ~std::uint64_t{0};
    } else if (covered < low + 64) {
      mask[word] |= ~std::uint64_t{0} << (covered - low);
    }
  }
  return mask;
}

// Positions of the first kLineWordCount set bits, in order; returns how many there were.
std::size_t first_positions(const BitSet& bits, std::array<std::size_t, kLineWordCount>& at) {
  std::size_t found = 0;
  for (std::size_t word = 0; word < kMaskWords && found < kLineWordCount; ++word) {
    for (std::uint64_t rest = bits[word]; rest != 0 && found < kLineWordCount; rest &= rest - 1) {
      at[found++] = word * 64 + static_cast<std::size_t>(__builtin_ctzll(rest));
    }
  }
  return found;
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
  // Gives what twelve calls of next_word give; the mask only finds the same words faster.
  LineWords words;
  if (line.size() >= kMaskBits) {
    for (std::string_view& word : words) word = next_word(line);
    return words;
  }
  const BitSet spaces = space_mask(line);
  BitSet starts;  // a character that is no space, after a space or at the line's start
  BitSet ends;    // a space, or the line's end, right after a character that is no space
  std::uint64_t carry = 0;
  for (std::size_t word = 0; word < kMaskWords; ++word) {
    const std::uint64_t other = ~spaces[word];
    const std::uint64_t before = (other << 1) | carry;
    starts[word] = other & ~before;
    ends[word] = spaces[word] & before;
    carry = other >> 63;
  }
  std::array<std::size_t, kLineWordCount> start_at;
  std::array<std::size_t, kLineWordCount> end_at;
  const std::size_t found = first_positions(starts, start_at);
  first_positions(ends, end_at);  // every word ends: the mask marks the line's end as space
  for (std::size_t i = 0; i < found; ++i) {
    words[i] = line.substr(start_at[i], end_at[i] - start_at[i]);
  }
  return words;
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
