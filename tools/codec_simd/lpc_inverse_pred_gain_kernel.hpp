// The inverse prediction gain of an LPC filter and its stability test (the
// step-down recursion from the filter's coefficients to its reflection
// coefficients), with each order's update of the remaining coefficients in
// vector lanes: every coefficient of one order depends on the previous
// order's only, through the same two (a * b) >> 32 products as in the codec.
// The coefficients sit after a few zeros, so that the reversed load of the
// first vector never leaves its buffer; lanes past the last coefficient of an
// order compute values no later step reads. The scalar steps between orders
// (the stability test, the gain, the inverse) are the codec's own.
#pragma once

#include <cstdint>
#include <utility>

#include "codec_simd/codec_kernels.hpp"
#include "codec_simd/int32_lanes.hpp"

namespace silk::codec_simd {
namespace {

namespace inverse_gain {

constexpr int kQa = 16;
constexpr std::int32_t kLimit = SKP_FIX_CONST(0.99975, kQa);
constexpr int kFront = 8;  // at least one vector less one lane
constexpr int kSize = kFront + SKP_Silk_MAX_ORDER_LPC + 8;

using L = Int32Lanes;

constexpr int whole_vectors(int count) { return (count + L::kCount - 1) / L::kCount * L::kCount; }

inline bool unstable(std::int32_t a_QA) { return a_QA > kLimit || a_QA < -kLimit; }

// Returns 1 for an unstable filter, as the codec does, else 0 with the gain.
inline SKP_int from_QA(SKP_int32* invGain_Q30, std::int32_t (&buffers)[2][kSize], int order) {
  std::int32_t* a_new = buffers[0] + kFront;
  std::int32_t* a_old = buffers[1] + kFront;
  *invGain_Q30 = 1 << 30;
  for (int k = order - 1; k > 0; k--) {
    if (unstable(a_new[k])) return 1;
    const SKP_int32 rc_Q31 = -SKP_LSHIFT(a_new[k], 31 - kQa);
    const SKP_int32 rc_mult1_Q30 = (SKP_int32_MAX >> 1) - SKP_SMMUL(rc_Q31, rc_Q31);
    SKP_int32 rc_mult2_Q16 = SKP_INVERSE32_varQ(rc_mult1_Q30, 46);
    *invGain_Q30 = SKP_LSHIFT(SKP_SMMUL(*invGain_Q30, rc_mult1_Q30), 2);

    std::swap(a_new, a_old);
    const int headrm = SKP_Silk_CLZ32(rc_mult2_Q16) - 1;
    rc_mult2_Q16 = SKP_LSHIFT(rc_mult2_Q16, headrm);
    const L::Vec rc = L::broadcast(rc_Q31);
    const L::Vec mult2 = L::broadcast(rc_mult2_Q16);
    for (int n = 0; n < whole_vectors(k); n += L::kCount) {
      // a_old[k - n - 1 - lane]: one load ending there, reversed.
      const L::Vec mirrored = L::reversed(L::load(a_old + k - n - L::kCount));
      const L::Vec tmp = L::sub(L::load(a_old + n), L::shift_left(L::mul_high(mirrored, rc), 1));
      L::store(a_new + n, L::shift_left(L::mul_high(tmp, mult2), 16 - headrm));
    }
  }
  if (unstable(a_new[0])) return 1;
  const SKP_int32 rc_Q31 = -SKP_LSHIFT(a_new[0], 31 - kQa);
  const SKP_int32 rc_mult1_Q30 = (SKP_int32_MAX >> 1) - SKP_SMMUL(rc_Q31, rc_Q31);
  *invGain_Q30 = SKP_LSHIFT(SKP_SMMUL(*invGain_Q30, rc_mult1_Q30), 2);
  return 0;
}

}  // namespace inverse_gain

inline SKP_int lpc_inverse_pred_gain_lanes(SKP_int32* invGain_Q30, const SKP_int16* A_Q12, const SKP_int order) {
  using namespace inverse_gain;
  std::int32_t buffers[2][kSize] = {};
  for (int k = 0; k < order; k++) buffers[0][kFront + k] = SKP_LSHIFT(static_cast<SKP_int32>(A_Q12[k]), kQa - 12);
  return from_QA(invGain_Q30, buffers, order);
}

inline SKP_int lpc_inverse_pred_gain_q24_lanes(SKP_int32* invGain_Q30, const SKP_int32* A_Q24, const SKP_int order) {
  using namespace inverse_gain;
  std::int32_t buffers[2][kSize] = {};
  for (int k = 0; k < order; k++) buffers[0][kFront + k] = SKP_RSHIFT_ROUND(A_Q24[k], 24 - kQa);
  return from_QA(invGain_Q30, buffers, order);
}

}  // namespace
}  // namespace silk::codec_simd

namespace silk::codec_simd::SILK_LEVEL {

SKP_int lpc_inverse_pred_gain(SKP_int32* invGain_Q30, const SKP_int16* A_Q12, const SKP_int order) {
  return lpc_inverse_pred_gain_lanes(invGain_Q30, A_Q12, order);
}

SKP_int lpc_inverse_pred_gain_q24(SKP_int32* invGain_Q30, const SKP_int32* A_Q24, const SKP_int order) {
  return lpc_inverse_pred_gain_q24_lanes(invGain_Q30, A_Q24, order);
}

}  // namespace silk::codec_simd::SILK_LEVEL
