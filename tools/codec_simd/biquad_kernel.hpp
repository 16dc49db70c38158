// The second-order filter that high-passes the decoder's output (and the
// encoder's test for super-wideband input): each output feeds the next
// through the two states, so the outputs come one at a time. Here the
// feed-forward part of the next output (the older state and the input taps)
// is summed while the current output is still being computed, so that only
// one multiply, its shifts and one addition lie between two outputs; each
// feedback tap is one exact (value * coefficient) >> 16 instead of the
// codec's two-part form. The sums wrap modulo 2^32 as the codec's do, so
// every output and state is the codec's. Built at every level.
#pragma once

#include <cstdint>

#include "codec_simd/codec_kernels.hpp"
#include "codec_simd/fixed_point.hpp"

namespace silk::codec_simd {
namespace {

inline void biquad_filter(const SKP_int16* in, const SKP_int16* B, const SKP_int16* A, SKP_int32* S,
                          SKP_int16* out, SKP_int32 len) {
  const std::int32_t b0 = B[0], b1 = B[1], b2 = B[2];
  // The codec negates the 16-bit coefficient in 32 bits and multiplies by the
  // low half of that, so -(-32768) stays -32768: mul_w_b does the same.
  const std::int32_t a0_neg = -std::int32_t{A[0]}, a1_neg = -std::int32_t{A[1]};
  std::int32_t s0 = S[0], s1 = S[1];
  for (SKP_int32 k = 0; k < len; ++k) {
    const std::int32_t x = in[k];
    const std::int32_t out32 = s0 + x * b0;
    const std::int32_t feed_forward = s1 + x * b1;
    s1 = static_cast<std::int32_t>(static_cast<std::uint32_t>(mul_w_b(out32, a1_neg)) << 3) + x * b2;
    s0 = feed_forward + static_cast<std::int32_t>(static_cast<std::uint32_t>(mul_w_b(out32, a0_neg)) << 3);
    out[k] = static_cast<SKP_int16>(saturate16(rshift_round(out32, 13) + 1));
  }
  S[0] = s0;
  S[1] = s1;
}

}  // namespace
}  // namespace silk::codec_simd

namespace silk::codec_simd::SILK_LEVEL {

void biquad(const SKP_int16* in, const SKP_int16* B, const SKP_int16* A, SKP_int32* S, SKP_int16* out,
                 const SKP_int32 len) {
  biquad_filter(in, B, A, S, out, len);
}

}  // namespace silk::codec_simd::SILK_LEVEL
