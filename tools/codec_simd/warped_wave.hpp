// Warped (all-pass chain) filters along a wavefront. Section i of the chain
// at sample n needs section i-1 at samples n and n-1 and itself at n-1, so
// the scalar code walks the 17 sections one after the other for every
// sample, each step waiting for the one before. Here lane i of step t holds
// section i at sample t - i: one vector step advances every section at once,
// and a step needs only the two steps before it. The same diagonal ordering
// is what libopus's x86 fixed-point code uses for its warped
// autocorrelation; this is our own implementation. AVX2 only: three
// registers of eight 32-bit lanes hold up to 24 sections.
#pragma once

#include <cstdint>
#include <immintrin.h>

namespace silk::codec_simd {
namespace {

#if defined(__AVX2__)
struct Wave {
  __m256i r[3];
};

inline Wave wave_zero() { return {{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()}}; }

inline Wave wave_load(const std::int32_t* lanes) {
  Wave w;
  for (int k = 0; k < 3; ++k) w.r[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + 8 * k));
  return w;
}

inline void wave_store(std::int32_t* lanes, const Wave& w) {
  for (int k = 0; k < 3; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes + 8 * k), w.r[k]);
}

// Every lane moved one up (lane i + 1 gets lane i); lane 0 becomes zero.
inline Wave wave_shift_up(const Wave& u) {
  Wave s;
  s.r[0] = _mm256_alignr_epi8(u.r[0], _mm256_permute2x128_si256(u.r[0], u.r[0], 0x08), 12);
  s.r[1] = _mm256_alignr_epi8(u.r[1], _mm256_permute2x128_si256(u.r[1], u.r[0], 0x03), 12);
  s.r[2] = _mm256_alignr_epi8(u.r[2], _mm256_permute2x128_si256(u.r[2], u.r[1], 0x03), 12);
  return s;
}

inline Wave wave_add(const Wave& a, const Wave& b) {
  Wave s;
  for (int k = 0; k < 3; ++k) s.r[k] = _mm256_add_epi32(a.r[k], b.r[k]);
  return s;
}

inline Wave wave_sub(const Wave& a, const Wave& b) {
  Wave s;
  for (int k = 0; k < 3; ++k) s.r[k] = _mm256_sub_epi32(a.r[k], b.r[k]);
  return s;
}

// Per-lane 16-bit factors for wave_mul_w_b, kept in the high half of each
// 32-bit lane and, for the odd lanes, also moved down to the even position.
struct WaveFactors {
  Wave even;
  Wave odd;
};

inline WaveFactors wave_factors(const std::int16_t coefficients[24]) {
  alignas(32) std::int32_t shifted[24];
  for (int i = 0; i < 24; ++i) {
    shifted[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(coefficients[i])) << 16);
  }
  WaveFactors f;
  f.even = wave_load(shifted);
  for (int k = 0; k < 3; ++k) f.odd.r[k] = _mm256_srli_epi64(f.even.r[k], 32);
  return f;
}

// (a * c) >> 16 in every lane, with c the lane's 16-bit factor.
inline Wave wave_mul_w_b(const Wave& a, const WaveFactors& f) {
  Wave s;
  for (int k = 0; k < 3; ++k) {
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(a.r[k], f.even.r[k]), 32);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(a.r[k], 32), f.odd.r[k]);
    s.r[k] = _mm256_blend_epi32(even, odd, 0xAA);
  }
  return s;
}
#endif

}  // namespace
}  // namespace silk::codec_simd
