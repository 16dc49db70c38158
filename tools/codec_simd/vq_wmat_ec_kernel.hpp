// The LTP codebook search: for each 5-tap codebook vector, the error of
// in - vector weighted by the symmetric matrix W, plus mu times its rate,
// and the first vector with the smallest. One vector lane per codebook
// vector, so a step rates Lanes::kCount of them; the codec's arithmetic is kept
// term for term: differences cut to 16 bits, each "multiply by the 16-bit
// low half, keep the top 32 of 48 bits" as the codec's SMULWB computes it
// (which is floor(a * b / 2^16) and never overflows), sums wrapping.
// Lanes is Int32Lanes (int32_lanes.hpp) of the level it is built for.
#pragma once

#include <cstdint>

#include "codec_simd/codec_kernels.hpp"

namespace silk::codec_simd {

inline constexpr int kVqTaps = LTP_ORDER;  // 5

// Errors plus rates of Lanes::kCount codebook vectors, from their differences to
// the input (d[i] lane j: tap i of vector j, cut to 16 bits).
template <class Lanes>
typename Lanes::Vec rate_distortions(const typename Lanes::Vec d[kVqTaps], const SKP_int32* W,
                                      typename Lanes::Vec rate) {
  auto w = [&](int i, int j) { return Lanes::mul_w_b(Lanes::broadcast(W[i * kVqTaps + j]), d[j]); };
  auto row = rate;
  // Row i: twice the weights right of the diagonal, plus the diagonal, times d[i].
  for (int i = 0; i < kVqTaps; ++i) {
    auto sum = Lanes::zero();
    for (int j = i + 1; j < kVqTaps; ++j) sum = Lanes::add(sum, w(i, j));
    sum = Lanes::add(Lanes::add(sum, sum), w(i, i));
    row = Lanes::add(row, Lanes::mul_w_b(sum, d[i]));
  }
  return row;
}

template <class Lanes>
void vq_wmat_ec(SKP_int* ind, SKP_int32* rate_dist_Q14, const SKP_int16* in_Q14, const SKP_int32* W_Q18,
                const SKP_int16* cb_Q14, const SKP_int16* cl_Q6, const SKP_int mu_Q8, SKP_int L) {
  alignas(32) SKP_int32 lanes[kVqTaps + 1][Lanes::kCount];
  alignas(32) SKP_int32 results[Lanes::kCount];
  *rate_dist_Q14 = SKP_int32_MAX;
  const auto mu = static_cast<SKP_int16>(mu_Q8);
  for (int first = 0; first < L; first += Lanes::kCount) {
    const int count = L - first < Lanes::kCount ? L - first : Lanes::kCount;
    for (int lane = 0; lane < Lanes::kCount; ++lane) {
      // Lanes past the codebook's end repeat its last vector; their results are not read.
      const int k = first + (lane < count ? lane : count - 1);
      for (int i = 0; i < kVqTaps; ++i) {
        lanes[i][lane] = static_cast<SKP_int16>(in_Q14[i] - cb_Q14[k * kVqTaps + i]);
      }
      lanes[kVqTaps][lane] = mu * cl_Q6[k];
    }
    typename Lanes::Vec d[kVqTaps];
    for (int i = 0; i < kVqTaps; ++i) d[i] = Lanes::load(lanes[i]);
    Lanes::store(results, rate_distortions<Lanes>(d, W_Q18, Lanes::load(lanes[kVqTaps])));
    for (int lane = 0; lane < count; ++lane) {
      if (results[lane] < *rate_dist_Q14) {
        *rate_dist_Q14 = results[lane];
        *ind = first + lane;
      }
    }
  }
}

}  // namespace silk::codec_simd

namespace silk::codec_simd::SILK_LEVEL {

void vq_wmat_ec(SKP_int* ind, SKP_int32* rate_dist_Q14, const SKP_int16* in_Q14, const SKP_int32* W_Q18,
                      const SKP_int16* cb_Q14, const SKP_int16* cl_Q6, const SKP_int mu_Q8, SKP_int L) {
  codec_simd::vq_wmat_ec<Int32Lanes>(ind, rate_dist_Q14, in_Q14, W_Q18, cb_Q14, cl_Q6, mu_Q8, L);
}

}  // namespace silk::codec_simd::SILK_LEVEL
