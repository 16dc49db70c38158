// The decoder's high-quality 2x upsampler: two all-pass sections per output
// phase and a notch filter shared by both, one input sample at a time. The
// state lives in locals for the whole call, and each tap is one exact
// (value * coefficient) >> 16 instead of the codec's two-part form; the sums
// wrap modulo 2^32 as the codec's do, so every output is the codec's.
// Built at every level.
#pragma once

#include <cstdint>

#include "codec_simd/codec_kernels.hpp"
#include "codec_simd/fixed_point.hpp"

namespace silk::codec_simd {
namespace {

struct AllPassPair {
  std::int32_t first_coefficient;
  std::int32_t second_coefficient;
};

// Two all-pass sections on one phase; `first` and `second` are their states.
inline std::int32_t all_pass_pair(std::int32_t in, AllPassPair c, std::int32_t& first, std::int32_t& second) {
  std::int32_t x = mul_w_b(in - first, c.first_coefficient);
  const std::int32_t out1 = first + x;
  first = in + x;
  const std::int32_t y = out1 - second;
  x = y + mul_w_b(y, c.second_coefficient);
  const std::int32_t out2 = second + x;
  second = out1 + x;
  return out2;
}

// The notch filter and gain for one phase: `own` is the state this phase
// updates, `other` the one the other phase updates.
inline SKP_int16 notch_output(std::int32_t value, std::int32_t& own, std::int32_t other, const SKP_int16* notch) {
  value += mul_w_b(own, notch[2]);
  value += mul_w_b(other, notch[1]);
  const std::int32_t filtered = value + mul_w_b(other, notch[0]);
  own = value - own;
  return static_cast<SKP_int16>(saturate16((256 + mul_w_b(filtered, notch[3])) >> 9));
}

inline void up2_hq_filter(SKP_int32* S, SKP_int16* out, const SKP_int16* in, SKP_int32 len) {
  const AllPassPair even{SKP_Silk_resampler_up2_hq_0[0], SKP_Silk_resampler_up2_hq_0[1]};
  const AllPassPair odd{SKP_Silk_resampler_up2_hq_1[0], SKP_Silk_resampler_up2_hq_1[1]};
  const SKP_int16* notch = SKP_Silk_resampler_up2_hq_notch;
  std::int32_t s0 = S[0], s1 = S[1], s2 = S[2], s3 = S[3], s4 = S[4], s5 = S[5];
  for (SKP_int32 k = 0; k < len; ++k) {
    const std::int32_t in32 = std::int32_t{in[k]} * 1024;
    out[2 * k] = notch_output(all_pass_pair(in32, even, s0, s1), s5, s4, notch);
    out[2 * k + 1] = notch_output(all_pass_pair(in32, odd, s2, s3), s4, s5, notch);
  }
  S[0] = s0, S[1] = s1, S[2] = s2, S[3] = s3, S[4] = s4, S[5] = s5;
}

}  // namespace
}  // namespace silk::codec_simd

namespace silk::codec_simd::SILK_LEVEL {

void up2_hq(SKP_int32* S, SKP_int16* out, const SKP_int16* in, SKP_int32 len) { up2_hq_filter(S, out, in, len); }

}  // namespace silk::codec_simd::SILK_LEVEL
