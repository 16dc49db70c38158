// The prefilter's warped analysis filter: the all-pass chain
// runs along a wavefront (see warped_wave.hpp). The filter's output for a
// sample sums one term from every section, and those terms are made at
// different steps; a second wave shifted up with the first collects them, so
// that its lane `order` holds the whole sum for sample t - order.
// AVX2 only: other levels run the codec's own.
#pragma once

#if defined(__AVX2__)

#include "codec_simd/codec_kernels.hpp"
#include "codec_simd/fixed_point.hpp"
#include "codec_simd/warped_wave.hpp"

namespace silk::codec_simd {
namespace {

constexpr int kWarpedFilterMaxLength = 1024;

struct FilterWaves {
  WaveFactors lambda;        // the warping in every lane but 0
  WaveFactors coefficients;  // lane i: coefficient i - 1; lane 0 and lanes past the order: 0
  Wave not_lowpass;          // all ones but lane 1, the first section, which has no feedback term
};

FilterWaves filter_waves(const SKP_int16* coef_Q13, SKP_int16 lambda_Q16, int order) {
  std::int16_t lambda[24];
  std::int16_t coefficients[24];
  alignas(32) std::int32_t mask[24];
  for (int i = 0; i < 24; ++i) {
    lambda[i] = i == 0 ? 0 : lambda_Q16;
    coefficients[i] = i >= 1 && i <= order ? coef_Q13[i - 1] : 0;
    mask[i] = i == 1 ? 0 : -1;
  }
  return {wave_factors(lambda), wave_factors(coefficients), wave_load(mask)};
}

Wave wave_and(const Wave& a, const Wave& b) {
  Wave s;
  for (int k = 0; k < 3; ++k) s.r[k] = _mm256_and_si256(a.r[k], b.r[k]);
  return s;
}

// Lane `lane` of `w` set to `value`.
Wave wave_with(Wave w, int lane, std::int32_t value) {
  alignas(32) std::int32_t lanes[24];
  wave_store(lanes, w);
  lanes[lane] = value;
  return wave_load(lanes);
}

void filter(SKP_int32 state[], SKP_int16 res[], const SKP_int16 coef_Q13[], const SKP_int16 input[],
            SKP_int16 lambda_Q16, int length, int order) {
  const FilterWaves waves = filter_waves(coef_Q13, lambda_Q16, order);
  alignas(32) std::int32_t older_lanes[24] = {};
  Wave older_shifted = wave_zero();  // the wave two steps back, shifted up
  Wave previous = wave_with(wave_zero(), 0, state[0]);
  Wave sums = wave_zero();
  std::int32_t acc_Q11[kWarpedFilterMaxLength];
  const int steps = length + order;
  for (int t = 0; t < steps; ++t) {
    const std::int32_t newest = t < length ? std::int32_t{input[t]} << 14 : 0;
    const Wave shifted = wave_shift_up(previous);
    older_shifted.r[0] = _mm256_blend_epi32(older_shifted.r[0], _mm256_set1_epi32(newest), 0x01);
    Wave u = wave_add(older_shifted, wave_mul_w_b(wave_sub(previous, wave_and(shifted, waves.not_lowpass)), waves.lambda));
    // Section t + 1 starts here from the state the previous call left.
    if (t + 1 <= order) u = wave_with(u, t + 1, state[t + 1]);
    sums = wave_add(wave_shift_up(sums), wave_mul_w_b(u, waves.coefficients));
    if (t >= order) {
      wave_store(older_lanes, sums);
      acc_Q11[t - order] = older_lanes[order];
    }
    if (t >= length - 1) {
      wave_store(older_lanes, u);
      state[t - (length - 1)] = older_lanes[t - (length - 1)];
    }
    older_shifted = shifted;
    previous = u;
  }
  for (int n = 0; n < length; ++n) {
    res[n] = static_cast<SKP_int16>(saturate16(std::int32_t{input[n]} - rshift_round(acc_Q11[n], 11)));
  }
}

}  // namespace
}  // namespace silk::codec_simd

namespace silk::codec_simd::SILK_LEVEL {

void warped_lpc_analysis_filter(SKP_int32 state[], SKP_int16 res[], const SKP_int16 coef_Q13[],
                                     const SKP_int16 input[], const SKP_int16 lambda_Q16, const SKP_int length,
                                     const SKP_int order) {
  if (order % 2 != 0 || order < 2 || order > MAX_SHAPE_LPC_ORDER || length < 1 || length > kWarpedFilterMaxLength) {
    SKP_Silk_warped_LPC_analysis_filter_FIX_c(state, res, coef_Q13, input, lambda_Q16, length, order);
    return;
  }
  filter(state, res, coef_Q13, input, lambda_Q16, length, order);
}

}  // namespace silk::codec_simd::SILK_LEVEL

#endif
