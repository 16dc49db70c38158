// The resampler's fractional interpolation: each output weighs six samples
// of the 2x-upsampled signal with the taps of one of 144 phases, three taps
// from the phase's row of the codec's table and three, reversed, from the
// mirrored row. Here the six taps of every phase are laid out once in
// sample order, and one multiply-add of 16-bit pairs weighs all six samples
// at once. The products are the codec's 16x16 ones and the sum wraps modulo
// 2^32 as the codec's does; rounding and saturation follow the codec.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#include "codec_simd/codec_kernels.hpp"
#include "codec_simd/fixed_point.hpp"

namespace silk::codec_simd {
namespace {

constexpr int kInterpolationPhases = 144;

struct alignas(16) PhaseTaps {
  std::array<std::int16_t, 8> taps;  // six taps, then two zeros
};

inline const std::array<PhaseTaps, kInterpolationPhases>& phase_taps() {
  static const std::array<PhaseTaps, kInterpolationPhases> table = [] {
    std::array<PhaseTaps, kInterpolationPhases> rows{};
    for (int phase = 0; phase < kInterpolationPhases; ++phase) {
      const SKP_int16* row = SKP_Silk_resampler_frac_FIR_144[phase];
      const SKP_int16* mirrored = SKP_Silk_resampler_frac_FIR_144[kInterpolationPhases - 1 - phase];
      rows[phase].taps = {row[0], row[1], row[2], mirrored[2], mirrored[1], mirrored[0], 0, 0};
    }
    return rows;
  }();
  return table;
}

// Exactly the six samples from `p` on, then two zeros: nothing past them is read.
inline __m128i six_samples(const SKP_int16* p) {
  std::int32_t last_two = 0;
  std::memcpy(&last_two, p + 4, sizeof last_two);
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(last_two));
}

inline SKP_int16* iir_fir_interpolate(SKP_int16* out, const SKP_int16* buf, SKP_int32 max_index_Q16,
                                      SKP_int32 index_increment_Q16) {
  const std::array<PhaseTaps, kInterpolationPhases>& phases = phase_taps();
  for (SKP_int32 index_Q16 = 0; index_Q16 < max_index_Q16; index_Q16 += index_increment_Q16) {
    const std::int32_t phase = mul_w_b(index_Q16 & 0xFFFF, kInterpolationPhases);
    const __m128i taps = _mm_load_si128(reinterpret_cast<const __m128i*>(phases[phase].taps.data()));
    __m128i sum = _mm_madd_epi16(six_samples(buf + (index_Q16 >> 16)), taps);
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    *out++ = static_cast<SKP_int16>(saturate16(rshift_round(_mm_cvtsi128_si32(sum), 15)));
  }
  return out;
}

}  // namespace
}  // namespace silk::codec_simd

namespace silk::codec_simd::SILK_LEVEL {

SKP_int16* iir_fir_interpolation(SKP_int16* out, SKP_int16* buf, SKP_int32 max_index_Q16,
                                     SKP_int32 index_increment_Q16) {
  return iir_fir_interpolate(out, buf, max_index_Q16, index_increment_Q16);
}

}  // namespace silk::codec_simd::SILK_LEVEL
