// Autocorrelation on a warped frequency axis: the all-pass
// chain runs along a wavefront (see warped_wave.hpp) and every section's
// 64-bit correlation sum grows in vector lanes.
// AVX2 only: other levels run the codec's own.
#pragma once

#if defined(__AVX2__)

#include "codec_simd/codec_kernels.hpp"
#include "codec_simd/fixed_point.hpp"
#include "codec_simd/warped_wave.hpp"

namespace silk::codec_simd {
namespace {

constexpr int kCorrelationMaxLength = 1024;
constexpr int kCorrelationPad = 32;
constexpr int kCorrelationShift = 18;  // Q14 * Q14 products to the Q10 sums

// (p >> 18) for every 64-bit lane, plus 2^45: AVX2 has no arithmetic 64-bit
// shift, so the sign bit is flipped first (adding 2^63) and the constant is
// taken off the totals at the end.
inline __m256i biased_shift(__m256i product) {
  const __m256i sign = _mm256_set1_epi64x(INT64_MIN);
  return _mm256_srli_epi64(_mm256_xor_si256(product, sign), kCorrelationShift);
}

void correlate(std::int64_t corr_QC[24], const SKP_int16* input, SKP_int16 warping_Q16, int length, int order) {
  // The input in Q14, reversed and padded with zeros, so that one load gives
  // the sample each lane of a step pairs with.
  const int span = length + 2 * kCorrelationPad;
  alignas(32) std::int32_t reversed[kCorrelationMaxLength + 2 * kCorrelationPad] = {};
  for (int n = 0; n < length; ++n) reversed[span - 1 - kCorrelationPad - n] = std::int32_t{input[n]} << 14;

  std::int16_t warping[24];
  for (int i = 0; i < 24; ++i) warping[i] = i == 0 ? 0 : warping_Q16;  // lane 0 is the input itself
  const WaveFactors factors = wave_factors(warping);

  Wave older_shifted = wave_zero();
  Wave previous = wave_zero();
  __m256i sums[6];
  for (auto& sum : sums) sum = _mm256_setzero_si256();
  const int steps = length + order;
  for (int t = 0; t < steps; ++t) {
    const Wave x = wave_load(&reversed[span - 1 - kCorrelationPad - t]);
    const Wave shifted = wave_shift_up(previous);
    older_shifted.r[0] = _mm256_blend_epi32(older_shifted.r[0], x.r[0], 0x01);
    const Wave u = wave_add(older_shifted, wave_mul_w_b(wave_sub(previous, shifted), factors));
    for (int k = 0; k < 3; ++k) {
      const __m256i even = _mm256_mul_epi32(u.r[k], x.r[k]);
      const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(u.r[k], 32), _mm256_srli_epi64(x.r[k], 32));
      sums[2 * k] = _mm256_add_epi64(sums[2 * k], biased_shift(even));
      sums[2 * k + 1] = _mm256_add_epi64(sums[2 * k + 1], biased_shift(odd));
    }
    older_shifted = shifted;
    previous = u;
  }

  const std::uint64_t bias = static_cast<std::uint64_t>(steps) << (63 - kCorrelationShift);
  for (int k = 0; k < 3; ++k) {
    alignas(32) std::uint64_t even[4], odd[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(even), sums[2 * k]);
    _mm256_store_si256(reinterpret_cast<__m256i*>(odd), sums[2 * k + 1]);
    for (int m = 0; m < 4; ++m) {
      corr_QC[8 * k + 2 * m] = static_cast<std::int64_t>(even[m] - bias);
      corr_QC[8 * k + 2 * m + 1] = static_cast<std::int64_t>(odd[m] - bias);
    }
  }
}

}  // namespace
}  // namespace silk::codec_simd

namespace silk::codec_simd::SILK_LEVEL {

void warped_autocorrelation(SKP_int32* corr, SKP_int* scale, const SKP_int16* input, const SKP_int16 warping_Q16,
                                 const SKP_int length, const SKP_int order) {
  if (order % 2 != 0 || order < 2 || order > MAX_SHAPE_LPC_ORDER || length < 0 || length > kCorrelationMaxLength) {
    SKP_Silk_warped_autocorrelation_FIX_c(corr, scale, input, warping_Q16, length, order);
    return;
  }
  std::int64_t corr_QC[24];
  correlate(corr_QC, input, warping_Q16, length, order);

  // Scaled to 32 bits as the codec does.
  constexpr int kQC = 10;
  const int lsh = limit(SKP_Silk_CLZ64(corr_QC[0]) - 35, -12 - kQC, 30 - kQC);
  *scale = -(kQC + lsh);
  for (int i = 0; i < order + 1; ++i) {
    corr[i] = static_cast<SKP_int32>(lsh >= 0 ? corr_QC[i] << lsh : corr_QC[i] >> -lsh);
  }
}

}  // namespace silk::codec_simd::SILK_LEVEL

#endif
