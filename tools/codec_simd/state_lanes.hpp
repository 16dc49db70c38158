// Four 32-bit values side by side, one per decision state of the noise shaping
// quantizer, with the one multiply the shaping filter needs: (a * c16) >> 16.
// SSE4.1 keeps the four in one 128-bit register and multiplies even and odd
// lanes separately; AVX2 widens each to a 64-bit lane so that one multiply
// and one shift give all four. The level a file is compiled for picks the
// layout.
#pragma once

#include <cstdint>
#include <cstring>
#include <immintrin.h>

#include "codec_simd/int32_lanes.hpp"

namespace silk::codec_simd {
namespace {

struct StateLanes {
#if defined(__AVX2__)
  using Vec = __m256i;
  static constexpr int kLaneBytes = 8;
#elif defined(__SSE4_1__)
  using Vec = __m128i;
  static constexpr int kLaneBytes = 4;
#endif

  static std::int32_t get(const Vec& v, int lane) {
    std::int32_t value;
    std::memcpy(&value, reinterpret_cast<const char*>(&v) + lane * kLaneBytes, sizeof value);
    return value;
  }
  static void set(Vec& v, int lane, std::int32_t value) {
    std::memcpy(reinterpret_cast<char*>(&v) + lane * kLaneBytes, &value, sizeof value);
  }

#if defined(__AVX2__)
  static Vec load(const std::int32_t* values) {
    return _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)));
  }
  static void store(std::int32_t* values, Vec v) {
    const __m256i low_halves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values),
                     _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, low_halves)));
  }
  static Vec broadcast(std::int32_t value) { return _mm256_set1_epi64x(value); }
  // The factor for mul_w_b: a 16-bit coefficient, sign-extended.
  static Vec factor(std::int32_t coefficient) { return _mm256_set1_epi64x(static_cast<std::int16_t>(coefficient)); }
  static Vec add(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
  static Vec sub(Vec a, Vec b) { return _mm256_sub_epi32(a, b); }
  static Vec shift_right(Vec a, int bits) { return _mm256_srai_epi32(a, bits); }
  // Bits 16..47 of the 48-bit product are the low half of the lane.
  static Vec mul_w_b(Vec a, Vec factor) { return _mm256_srli_epi64(_mm256_mul_epi32(a, factor), 16); }
#elif defined(__SSE4_1__)
  static Vec load(const std::int32_t* values) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values)); }
  static void store(std::int32_t* values, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(values), v); }
  static Vec broadcast(std::int32_t value) { return _mm_set1_epi32(value); }
  // The factor for mul_w_b: the coefficient in the high half, so that the
  // high half of each 64-bit product is the result.
  static Vec factor(std::int32_t coefficient) {
    return _mm_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int16_t>(coefficient)) << 16));
  }
  static Vec add(Vec a, Vec b) { return _mm_add_epi32(a, b); }
  static Vec sub(Vec a, Vec b) { return _mm_sub_epi32(a, b); }
  static Vec shift_right(Vec a, int bits) { return _mm_srai_epi32(a, bits); }
  static Vec mul_w_b(Vec a, Vec factor) {
    const __m128i even = _mm_srli_epi64(_mm_mul_epi32(a, factor), 32);
    const __m128i odd = _mm_mul_epi32(_mm_srli_epi64(a, 32), factor);
    return _mm_blend_epi16(even, odd, 0xCC);
  }
#endif
};

}  // namespace
}  // namespace silk::codec_simd

namespace silk::codec_simd {
namespace {

// Short-term prediction of up to 16 taps: the sum over j of
// mul_w_b(newest[-j], coefficient[j]), each term rounded down on its own as
// the codec does. The coefficients are prepared once per subframe: reversed
// (so that they line up with the history read forwards) and moved to the high
// half of each 32-bit word (so that the high half of a 64-bit product is the
// term).
struct PredictionTaps {
  alignas(32) std::int32_t even[16];  // reversed coefficient m << 16 at even m, zero at odd m
  alignas(32) std::int32_t odd[16];   // the same for odd m, placed in the even word

  void prepare(const std::int16_t* coefficients, int order) {
    for (int m = 0; m < 16; ++m) {
      const int j = 15 - m;
      const std::int32_t shifted =
          j < order ? static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(coefficients[j])) << 16)
                    : 0;
      even[m] = m % 2 == 0 ? shifted : 0;
      odd[m] = 0;
      if (m % 2 == 1) odd[m - 1] = shifted;
    }
  }
};

// The terms of a vector of taps, each in the high word of its 64-bit lane.
inline Int32Lanes::Vec prediction_terms(const std::int32_t* history, const std::int32_t* even,
                                        const std::int32_t* odd) {
  using Lanes = Int32Lanes;
  const Lanes::Vec x = Lanes::load(history);
  return Lanes::add(Lanes::mul_even_wide(x, Lanes::load(even)),
                    Lanes::mul_even_wide(Lanes::odd_to_even(x), Lanes::load(odd)));
}

inline std::int32_t predict(const std::int32_t* newest, const PredictionTaps& taps) {
  using Lanes = Int32Lanes;
  Lanes::Vec sum = prediction_terms(newest - 15, taps.even, taps.odd);
  for (int m = Lanes::kCount; m < 16; m += Lanes::kCount) {
    sum = Lanes::add(sum, prediction_terms(newest - 15 + m, taps.even + m, taps.odd + m));
  }
  return Lanes::sum_odd_lanes(sum);
}

}  // namespace
}  // namespace silk::codec_simd
