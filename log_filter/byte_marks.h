// Where given characters stand in 64 bytes, as one bit a byte: the filter's inner loops
// find line ends and word starts through these bits instead of looking at each character.
// SSE2 on x86-64, NEON on arm64, a plain loop elsewhere (32-bit ARM, any other machine).
#pragma once

#include <cstdint>

#if defined(__SSE2__)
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

}  // namespace log_filter
