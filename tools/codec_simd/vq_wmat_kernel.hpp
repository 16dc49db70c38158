// The LTP codebook search: for each 5-tap codebook vector, the error of
// in - vector weighted by the symmetric matrix W, plus mu times its rate,
// and the first vector with the smallest. One vector lane per codebook
// vector, so a step rates kWidth of them; the codec's arithmetic is kept
// term for term: differences cut to 16 bits, each "multiply by the 16-bit
// low half, keep the top 32 of 48 bits" as the codec's SMULWB computes it
// (which is floor(a * b / 2^16) and never overflows), sums wrapping.
#pragma once

#include <cstdint>

#include "codec_simd/codec_kernels.hpp"

namespace silk::codec_simd {

inline constexpr int kVqTaps = LTP_ORDER;  // 5

// floor(a * b / 2^16) for 32-bit a and 16-bit b, lane by lane, as the codec's
// SMULWB: the high half of a times b, plus the low half's product shifted.
template <class Isa>
typename Isa::Vector multiply_w(typename Isa::Vector a, typename Isa::Vector b) {
  const auto high = Isa::mullo(Isa::srai16(a), b);
  const auto low = Isa::srai16(Isa::mullo(Isa::low16(a), b));
  return Isa::add(high, low);
}

// Errors plus rates of kWidth codebook vectors, from their differences to
// the input (d[i] lane j: tap i of vector j, cut to 16 bits).
template <class Isa>
typename Isa::Vector rate_distortions(const typename Isa::Vector d[kVqTaps], const SKP_int32* W,
                                      typename Isa::Vector rate) {
  auto w = [&](int i, int j) { return multiply_w<Isa>(Isa::set1(W[i * kVqTaps + j]), d[j]); };
  auto row = rate;
  // Row i: twice the weights right of the diagonal, plus the diagonal, times d[i].
  for (int i = 0; i < kVqTaps; ++i) {
    auto sum = Isa::zero();
    for (int j = i + 1; j < kVqTaps; ++j) sum = Isa::add(sum, w(i, j));
    sum = Isa::add(Isa::add(sum, sum), w(i, i));
    row = Isa::add(row, multiply_w<Isa>(sum, d[i]));
  }
  return row;
}

template <class Isa>
void vq_wmat_ec(SKP_int* ind, SKP_int32* rate_dist_Q14, const SKP_int16* in_Q14, const SKP_int32* W_Q18,
                const SKP_int16* cb_Q14, const SKP_int16* cl_Q6, const SKP_int mu_Q8, SKP_int L) {
  alignas(32) SKP_int32 lanes[kVqTaps + 1][Isa::kWidth];
  alignas(32) SKP_int32 results[Isa::kWidth];
  *rate_dist_Q14 = SKP_int32_MAX;
  const auto mu = static_cast<SKP_int16>(mu_Q8);
  for (int first = 0; first < L; first += Isa::kWidth) {
    const int count = L - first < Isa::kWidth ? L - first : Isa::kWidth;
    for (int lane = 0; lane < Isa::kWidth; ++lane) {
      // Lanes past the codebook's end repeat its last vector; their results are not read.
      const int k = first + (lane < count ? lane : count - 1);
      for (int i = 0; i < kVqTaps; ++i) {
        lanes[i][lane] = static_cast<SKP_int16>(in_Q14[i] - cb_Q14[k * kVqTaps + i]);
      }
      lanes[kVqTaps][lane] = mu * cl_Q6[k];
    }
    typename Isa::Vector d[kVqTaps];
    for (int i = 0; i < kVqTaps; ++i) d[i] = Isa::load(lanes[i]);
    Isa::store(results, rate_distortions<Isa>(d, W_Q18, Isa::load(lanes[kVqTaps])));
    for (int lane = 0; lane < count; ++lane) {
      if (results[lane] < *rate_dist_Q14) {
        *rate_dist_Q14 = results[lane];
        *ind = first + lane;
      }
    }
  }
}

}  // namespace silk::codec_simd
