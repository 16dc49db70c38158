// Weighted squared errors of one input vector against every codebook vector,
// for 16 coefficients. A codebook vector is 16 16-bit values, one AVX2
// register or two SSE registers. Each weighted term is the codec's
// (w * (d * d)) >> 16, exactly, built from 16-bit multiplies:
//   d * d = high * 65536 + low (low taken as unsigned), so
//   (w * d * d) >> 16 = high * w + mulhi(low, w) + (low < 0 ? w : 0),
// where mulhi treats low as signed. Sums of terms wrap as the codec's do.
// Included by one file per instruction set.
#pragma once

#include <cstdint>
#include <immintrin.h>

#include "codec_simd/codec_kernels.hpp"

namespace silk::codec_simd {
namespace {

constexpr int kVqOrder = 16;

// The codec packs two weights in one word and reads them back as its low
// half (signed) and its high half: the same values, computed the same way.
inline void vq_weights(const SKP_int* w_Q6, std::int16_t weights[kVqOrder]) {
  for (int m = 0; m < kVqOrder; m += 2) {
    const auto packed = static_cast<std::int32_t>(static_cast<std::uint32_t>(w_Q6[m]) |
                                                  (static_cast<std::uint32_t>(w_Q6[m + 1]) << 16));
    weights[m] = static_cast<std::int16_t>(packed);
    weights[m + 1] = static_cast<std::int16_t>(packed >> 16);
  }
}

#if defined(__AVX2__)
using VqVec = __m256i;
inline VqVec vq_load(const std::int16_t* values) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values)); }

// Eight partial sums of the 16 terms.
inline VqVec vq_terms(VqVec input, VqVec weights, const std::int16_t* codebook) {
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i d = _mm256_sub_epi16(input, vq_load(codebook));
  const __m256i low = _mm256_mullo_epi16(d, d);
  const __m256i high = _mm256_mulhi_epi16(d, d);
  const __m256i carry = _mm256_and_si256(_mm256_srai_epi16(low, 15), weights);
  const __m256i fraction = _mm256_add_epi32(_mm256_madd_epi16(_mm256_mulhi_epi16(low, weights), ones),
                                            _mm256_madd_epi16(carry, ones));
  return _mm256_add_epi32(_mm256_madd_epi16(high, weights), fraction);
}

// The four totals of four vectors of partial sums.
inline __m128i vq_totals(VqVec a, VqVec b, VqVec c, VqVec d) {
  const __m256i sums = _mm256_hadd_epi32(_mm256_hadd_epi32(a, b), _mm256_hadd_epi32(c, d));
  return _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
}
#elif defined(__SSE4_1__)
struct VqVec {
  __m128i low_half;
  __m128i high_half;
};
inline VqVec vq_load(const std::int16_t* values) {
  return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 8))};
}

inline __m128i vq_half_terms(__m128i input, __m128i weights, __m128i codebook) {
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i d = _mm_sub_epi16(input, codebook);
  const __m128i low = _mm_mullo_epi16(d, d);
  const __m128i high = _mm_mulhi_epi16(d, d);
  const __m128i carry = _mm_and_si128(_mm_srai_epi16(low, 15), weights);
  const __m128i fraction =
      _mm_add_epi32(_mm_madd_epi16(_mm_mulhi_epi16(low, weights), ones), _mm_madd_epi16(carry, ones));
  return _mm_add_epi32(_mm_madd_epi16(high, weights), fraction);
}

inline VqVec vq_terms(VqVec input, VqVec weights, const std::int16_t* codebook) {
  const VqVec cb = vq_load(codebook);
  return {_mm_add_epi32(vq_half_terms(input.low_half, weights.low_half, cb.low_half),
                        vq_half_terms(input.high_half, weights.high_half, cb.high_half)),
          _mm_setzero_si128()};
}

inline __m128i vq_totals(VqVec a, VqVec b, VqVec c, VqVec d) {
  return _mm_hadd_epi32(_mm_hadd_epi32(a.low_half, b.low_half), _mm_hadd_epi32(c.low_half, d.low_half));
}
#endif

inline void nlsf_vq_sum_error_16(SKP_int32* err_Q20, const SKP_int* in_Q15, const SKP_int* w_Q6,
                                 const SKP_int16* codebook, int N, int K) {
  alignas(32) std::int16_t weights[kVqOrder];
  vq_weights(w_Q6, weights);
  const VqVec weight_vec = vq_load(weights);
  for (int n = 0; n < N; ++n) {
    // Differences are taken modulo 2^16, as the codec's 16-bit multiply sees them.
    alignas(32) std::int16_t input[kVqOrder];
    for (int m = 0; m < kVqOrder; ++m) input[m] = static_cast<std::int16_t>(in_Q15[m]);
    const VqVec input_vec = vq_load(input);
    int i = 0;
    for (; i + 4 <= K; i += 4) {
      const SKP_int16* cb = codebook + i * kVqOrder;
      const __m128i totals = vq_totals(vq_terms(input_vec, weight_vec, cb), vq_terms(input_vec, weight_vec, cb + 16),
                                       vq_terms(input_vec, weight_vec, cb + 32), vq_terms(input_vec, weight_vec, cb + 48));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(err_Q20 + i), totals);
    }
    for (; i < K; ++i) {
      const VqVec terms = vq_terms(input_vec, weight_vec, codebook + i * kVqOrder);
      err_Q20[i] = _mm_cvtsi128_si32(vq_totals(terms, terms, terms, terms));
    }
    err_Q20 += K;
    in_Q15 += kVqOrder;
  }
}

}  // namespace
}  // namespace silk::codec_simd

namespace silk::codec_simd::SILK_LEVEL {

void nlsf_vq_sum_error(SKP_int32* err_Q20, const SKP_int* in_Q15, const SKP_int* w_Q6, const SKP_int16* pCB_Q15,
                            const SKP_int N, const SKP_int K, const SKP_int LPC_order) {
  if (LPC_order == kVqOrder) {
    nlsf_vq_sum_error_16(err_Q20, in_Q15, w_Q6, pCB_Q15, N, K);
  } else {
    SKP_Silk_NLSF_VQ_sum_error_FIX_c(err_Q20, in_Q15, w_Q6, pCB_Q15, N, K, LPC_order);
  }
}

}  // namespace silk::codec_simd::SILK_LEVEL
