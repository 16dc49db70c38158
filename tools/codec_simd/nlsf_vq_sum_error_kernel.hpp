// Weighted squared errors of one input vector against every codebook vector,
// for 16 coefficients. A codebook vector is 16 16-bit values, one AVX2
// register or two SSE registers. Each weighted term is the codec's
// (w * (d * d)) >> 16, exactly, built from 16-bit multiplies:
//   d * d = high * 65536 + low (low taken as unsigned), so
//   (w * d * d) >> 16 = high * w + mulhi(low, w) + (low < 0 ? w : 0),
// where mulhi treats low as signed. Sums of terms wrap as the codec's do.
#pragma once

#include <cstdint>

#include "codec_simd/codec_kernels.hpp"
#include "codec_simd/int32_lanes.hpp"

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

// A codebook vector's terms, summed into partial sums in the lanes of one vector.
template <class Lanes>
inline typename Lanes::Vec vq_terms(const typename Lanes::Vec* input, const typename Lanes::Vec* weights,
                                    const std::int16_t* codebook) {
  using Vec = typename Lanes::Vec;
  constexpr int kVectors = kVqOrder / (2 * Lanes::kCount);
  const Vec ones = Lanes::broadcast_pair16(1, 1);
  Vec sums = Lanes::zero();
  for (int v = 0; v < kVectors; ++v) {
    const Vec d = Lanes::sub16(input[v], Lanes::load16(codebook + 2 * Lanes::kCount * v));
    const Vec low = Lanes::mul_low16(d, d);
    const Vec high = Lanes::mul_high16(d, d);
    const Vec carry = Lanes::both(Lanes::shift_right16(low, 15), weights[v]);
    const Vec fraction = Lanes::add(Lanes::pair_products16(Lanes::mul_high16(low, weights[v]), ones),
                                    Lanes::pair_products16(carry, ones));
    sums = Lanes::add(sums, Lanes::add(Lanes::pair_products16(high, weights[v]), fraction));
  }
  return sums;
}

template <class Lanes>
inline void nlsf_vq_sum_error_16(SKP_int32* err_Q20, const SKP_int* in_Q15, const SKP_int* w_Q6,
                                 const SKP_int16* codebook, int N, int K) {
  using Vec = typename Lanes::Vec;
  constexpr int kVectors = kVqOrder / (2 * Lanes::kCount);
  alignas(32) std::int16_t weights[kVqOrder];
  vq_weights(w_Q6, weights);
  Vec weight_vec[kVectors];
  for (int v = 0; v < kVectors; ++v) weight_vec[v] = Lanes::load16(weights + 2 * Lanes::kCount * v);
  for (int n = 0; n < N; ++n) {
    // Differences are taken modulo 2^16, as the codec's 16-bit multiply sees them.
    alignas(32) std::int16_t input[kVqOrder];
    for (int m = 0; m < kVqOrder; ++m) input[m] = static_cast<std::int16_t>(in_Q15[m]);
    Vec input_vec[kVectors];
    for (int v = 0; v < kVectors; ++v) input_vec[v] = Lanes::load16(input + 2 * Lanes::kCount * v);
    int i = 0;
    for (; i + 4 <= K; i += 4) {
      const SKP_int16* cb = codebook + i * kVqOrder;
      Lanes::store_sums4(err_Q20 + i, vq_terms<Lanes>(input_vec, weight_vec, cb),
                         vq_terms<Lanes>(input_vec, weight_vec, cb + 16),
                         vq_terms<Lanes>(input_vec, weight_vec, cb + 32),
                         vq_terms<Lanes>(input_vec, weight_vec, cb + 48));
    }
    for (; i < K; ++i) err_Q20[i] = Lanes::sum(vq_terms<Lanes>(input_vec, weight_vec, codebook + i * kVqOrder));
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
    nlsf_vq_sum_error_16<Int32Lanes>(err_Q20, in_Q15, w_Q6, pCB_Q15, N, K);
  } else {
    SKP_Silk_NLSF_VQ_sum_error_FIX_c(err_Q20, in_Q15, w_Q6, pCB_Q15, N, K, LPC_order);
  }
}

}  // namespace silk::codec_simd::SILK_LEVEL
