#include "log_filter/log_line.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace log_filter {
namespace {

// One bit per character of a line shorter than 256: set where the character is a space or
// lies past the line's end. The file name then falls out of a few bit operations instead
// of a loop over every character, which is where the filter's time went.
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

// The start and the end (the space or line end after it) of every word, as bits.
struct WordEdges {
  BitSet starts;
  BitSet ends;
};

WordEdges word_edges(std::string_view line) {
  const BitSet spaces = space_mask(line);
  WordEdges edges;
  std::uint64_t carry = 0;  // whether the character before this 64 is no space
  for (std::size_t word = 0; word < kMaskWords; ++word) {
    const std::uint64_t other = ~spaces[word];
    const std::uint64_t before = (other << 1) | carry;
    edges.starts[word] = other & ~before;
    edges.ends[word] = spaces[word] & before;
    carry = other >> 63;
  }
  return edges;
}

// Position of set bit number n (from 0), or kMaskBits when there are fewer.
std::size_t select_bit(const BitSet& bits, std::size_t n) {
  for (std::size_t word = 0; word < kMaskWords; ++word) {
    for (std::uint64_t rest = bits[word]; rest != 0; rest &= rest - 1) {
      if (n-- == 0) return word * 64 + static_cast<std::size_t>(std::countr_zero(rest));
    }
  }
  return kMaskBits;
}

// Position of the first set bit at or after from, or kMaskBits when there is none.
std::size_t next_bit(const BitSet& bits, std::size_t from) {
  for (std::size_t word = from / 64; word < kMaskWords; ++word) {
    std::uint64_t rest = bits[word];
    if (word == from / 64) rest &= ~std::uint64_t{0} << (from % 64);
    if (rest != 0) return word * 64 + static_cast<std::size_t>(std::countr_zero(rest));
  }
  return kMaskBits;
}

// Word number n (from 0) of a line shorter than kMaskBits.
std::string_view nth_word(std::string_view line, const WordEdges& edges, std::size_t n) {
  const std::size_t start = select_bit(edges.starts, n);
  if (start >= line.size()) return {};
  // Every word ends, since the mask marks the line's end as space.
  return std::string_view(line.data() + start, next_bit(edges.ends, start) - start);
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
  if (line.size() >= kMaskBits) return split_line(line)[kFileNameWord];
  return nth_word(line, word_edges(line), kFileNameWord);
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
