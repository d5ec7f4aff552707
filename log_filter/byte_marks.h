// Where given characters stand in 64 bytes, as one bit a byte: the filter's inner loops
// find line ends and word starts through these bits instead of looking at each character.
// SSE2 on x86-64, NEON on arm64, a plain loop elsewhere (32-bit ARM, any other machine);
// line_marks64_avx2 and _avx512 for code compiled for AVX2 or AVX-512BW on x86-64.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>  // SSE2, and AVX2 for the functions compiled for it
#elif defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace log_filter {

// Bytes that may be read past the last one that counts: 64 bytes are always read at once.
inline constexpr std::size_t kMarkWidth = 64;

// Bit i set where bytes[i] is a, b or c, for i in 0..63. All 64 bytes must be readable.
inline std::uint64_t marks64(const char* bytes, char a, char b, char c) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  const __m128i vc = _mm_set1_epi8(c);
  std::uint64_t bits = 0;
  for (int i = 0; i < 64; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, va), _mm_cmpeq_epi8(chunk, vb)),
                     _mm_cmpeq_epi8(chunk, vc));
    bits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(hit))} << i;
  }
  return bits;
#elif defined(__aarch64__) && defined(__ARM_NEON)
  const uint8x16_t va = vdupq_n_u8(static_cast<std::uint8_t>(a));
  const uint8x16_t vb = vdupq_n_u8(static_cast<std::uint8_t>(b));
  const uint8x16_t vc = vdupq_n_u8(static_cast<std::uint8_t>(c));
  static constexpr std::uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t weights = vld1q_u8(kWeights);
  uint8x16_t lanes[4];
  for (int i = 0; i < 4; ++i) {
    const uint8x16_t chunk = vld1q_u8(reinterpret_cast<const std::uint8_t*>(bytes) + 16 * i);
    const uint8x16_t hit =
        vorrq_u8(vorrq_u8(vceqq_u8(chunk, va), vceqq_u8(chunk, vb)), vceqq_u8(chunk, vc));
    lanes[i] = vandq_u8(hit, weights);
  }
  // Three rounds of pairwise sums fold 64 weighted lanes into 8 bytes, bit i for byte i.
  const uint8x16_t sum01 = vpaddq_u8(lanes[0], lanes[1]);
  const uint8x16_t sum23 = vpaddq_u8(lanes[2], lanes[3]);
  const uint8x16_t sum = vpaddq_u8(vpaddq_u8(sum01, sum23), vpaddq_u8(sum01, sum23));
  return vgetq_lane_u64(vreinterpretq_u64_u8(sum), 0);
#else
  std::uint64_t bits = 0;
  for (int i = 0; i < 64; ++i) {
    const char ch = bytes[i];
    bits |= std::uint64_t{ch == a || ch == b || ch == c} << i;
  }
  return bits;
#endif
}

// Bit i set where bytes[i] is a, for i in 0..63. All 64 bytes must be readable.
inline std::uint64_t marks64(const char* bytes, char a) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  std::uint64_t bits = 0;
  for (int i = 0; i < 64; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    bits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, va)))}
            << i;
  }
  return bits;
#else
  return marks64(bytes, a, a, a);
#endif
}

// The offset of the first c among bytes[0..size), or size. The bytes up to 64 past size
// must be readable: on arm64 they are compared 64 at a time, in fewer instructions than the
// C library's search takes there; elsewhere the C library searches.
inline std::size_t first_of(const char* bytes, std::size_t size, char c) {
#if defined(__aarch64__) && defined(__ARM_NEON)
  const uint8x16_t wanted = vdupq_n_u8(static_cast<std::uint8_t>(c));
  for (std::size_t at = 0; at < size; at += 64) {
    const auto* const from = reinterpret_cast<const std::uint8_t*>(bytes + at);
    const uint8x16_t hits = vorrq_u8(
        vorrq_u8(vceqq_u8(vld1q_u8(from), wanted), vceqq_u8(vld1q_u8(from + 16), wanted)),
        vorrq_u8(vceqq_u8(vld1q_u8(from + 32), wanted), vceqq_u8(vld1q_u8(from + 48), wanted)));
    if (vmaxvq_u8(hits) != 0) {
      const std::size_t found =
          at + static_cast<std::size_t>(std::countr_zero(marks64(bytes + at, c)));
      return found < size ? found : size;
    }
  }
  return size;
#else
  const void* const found = std::memchr(bytes, c, size);
  return found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes)
                          : size;
#endif
}

// Where the line ends and the spaces stand in 64 bytes, one bit a byte: what the name picker
// needs of every byte, from one load of each 16.
struct LineMarks {
  std::uint64_t carriage_returns = 0;
  std::uint64_t line_feeds = 0;
  std::uint64_t spaces = 0;
};

// The CRs, LFs and spaces among bytes[0..63]. All 64 bytes must be readable.
inline LineMarks line_marks64(const char* bytes) {
  LineMarks marks;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i space = _mm_set1_epi8(' ');
  // Written out for each 16 bytes: the shifts are constants, and no loop is left to count.
  const auto add = [&](int at) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const auto bits = [&chunk, at](__m128i value) {
      // 16 bits, zero-extended already: a cast to 16 bits would only widen them again.
      const int bits16 = _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, value));
      return std::uint64_t{static_cast<unsigned>(bits16)} << at;
    };
    marks.carriage_returns |= bits(cr);
    marks.line_feeds |= bits(lf);
    marks.spaces |= bits(space);
  };
  add(0);
  add(16);
  add(32);
  add(48);
#elif defined(__aarch64__) && defined(__ARM_NEON)
  static constexpr std::uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t weights = vld1q_u8(kWeights);
  const auto* const from = reinterpret_cast<const std::uint8_t*>(bytes);
  const uint8x16_t chunk0 = vld1q_u8(from);
  const uint8x16_t chunk1 = vld1q_u8(from + 16);
  const uint8x16_t chunk2 = vld1q_u8(from + 32);
  const uint8x16_t chunk3 = vld1q_u8(from + 48);
  // Two rounds of pairwise sums fold each character's 64 weighted lanes into 16 bytes, half
  // of them its bits; a third round sums two characters' at once, bit i for byte i.
  const auto folded = [&](std::uint8_t value) {
    const uint8x16_t wanted = vdupq_n_u8(value);
    const uint8x16_t lanes0 = vandq_u8(vceqq_u8(chunk0, wanted), weights);
    const uint8x16_t lanes1 = vandq_u8(vceqq_u8(chunk1, wanted), weights);
    const uint8x16_t lanes2 = vandq_u8(vceqq_u8(chunk2, wanted), weights);
    const uint8x16_t lanes3 = vandq_u8(vceqq_u8(chunk3, wanted), weights);
    return vpaddq_u8(vpaddq_u8(lanes0, lanes1), vpaddq_u8(lanes2, lanes3));
  };
  const uint64x2_t line_ends = vreinterpretq_u64_u8(vpaddq_u8(folded('\r'), folded('\n')));
  const uint8x16_t spaces = folded(' ');
  marks.carriage_returns = vgetq_lane_u64(line_ends, 0);
  marks.line_feeds = vgetq_lane_u64(line_ends, 1);
  marks.spaces = vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(spaces, spaces)), 0);
#else
  for (int i = 0; i < 64; ++i) {
    const char ch = bytes[i];
    marks.carriage_returns |= std::uint64_t{ch == '\r'} << i;
    marks.line_feeds |= std::uint64_t{ch == '\n'} << i;
    marks.spaces |= std::uint64_t{ch == ' '} << i;
  }
#endif
  return marks;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define LOG_FILTER_AVX2 1
// The same from two 32-byte loads, for x86-64 processors with AVX2: callers must be compiled
// for AVX2 too (a target attribute) and run only where the processor has it.
[[gnu::target("avx2")]] inline LineMarks line_marks64_avx2(const char* bytes) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i space = _mm256_set1_epi8(' ');
  // No lambda: it would not be compiled for AVX2.
  const auto low_cr = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, cr)));
  const auto high_cr = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, cr)));
  const auto low_lf = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lf)));
  const auto high_lf = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lf)));
  const auto low_space = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, space)));
  const auto high_space =
      static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, space)));
  LineMarks marks;
  marks.carriage_returns = low_cr | std::uint64_t{high_cr} << 32;
  marks.line_feeds = low_lf | std::uint64_t{high_lf} << 32;
  marks.spaces = low_space | std::uint64_t{high_space} << 32;
  return marks;
}

// The same from one 64-byte load, for x86-64 processors with AVX-512BW: each comparison
// gives its 64 bits at once.
[[gnu::target("avx512f,avx512bw")]] inline LineMarks line_marks64_avx512(const char* bytes) {
  const __m512i chunk = _mm512_loadu_si512(bytes);
  LineMarks marks;
  marks.carriage_returns = _mm512_cmpeq_epi8_mask(chunk, _mm512_set1_epi8('\r'));
  marks.line_feeds = _mm512_cmpeq_epi8_mask(chunk, _mm512_set1_epi8('\n'));
  marks.spaces = _mm512_cmpeq_epi8_mask(chunk, _mm512_set1_epi8(' '));
  return marks;
}
#endif

}  // namespace log_filter
