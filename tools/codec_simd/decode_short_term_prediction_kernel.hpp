// The decoder's short-term synthesis filter: each output adds the residual to
// a 16- or 10-tap prediction from the filter's own earlier outputs, so the
// outputs come one at a time. The codec sums the taps in one sequential chain
// that starts from the newest output; here the taps on older outputs are
// summed while the newest is still being computed, and the newest tap is
// added last. Every tap is the codec's exact (state * coefficient) >> 16, and
// the sums wrap modulo 2^32, so the order of the additions changes nothing.
#pragma once

#include <cstdint>

#include "codec_simd/codec_kernels.hpp"
#include "codec_simd/fixed_point.hpp"

namespace silk::codec_simd {
namespace {

template <int kOrder>
inline void short_term_synthesis(SKP_int32* vec_Q10, const SKP_int32* pres_Q10, SKP_int32* sLPC_Q14,
                                 const SKP_int16* A_Q12, int length) {
  std::int32_t* state = sLPC_Q14 + MAX_LPC_ORDER;
  std::int32_t newest = state[-1];
  for (int i = 0; i < length; ++i) {
    std::int32_t older = 0;
    for (int j = 1; j < kOrder; ++j) older += mul_w_b(state[i - 1 - j], A_Q12[j]);
    const std::int32_t value = pres_Q10[i] + (older + mul_w_b(newest, A_Q12[0]));
    vec_Q10[i] = value;
    newest = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << 4);
    state[i] = newest;
  }
}

inline void decode_short_term_prediction_fast(SKP_int32* vec_Q10, SKP_int32* pres_Q10, SKP_int32* sLPC_Q14,
                                              SKP_int16* A_Q12, SKP_int LPC_order, SKP_int subfr_length) {
  if (LPC_order == 16) {
    short_term_synthesis<16>(vec_Q10, pres_Q10, sLPC_Q14, A_Q12, subfr_length);
  } else if (LPC_order == 10) {
    short_term_synthesis<10>(vec_Q10, pres_Q10, sLPC_Q14, A_Q12, subfr_length);
  } else {
    SKP_Silk_decode_short_term_prediction_c(vec_Q10, pres_Q10, sLPC_Q14, A_Q12, LPC_order, subfr_length);
  }
}

}  // namespace
}  // namespace silk::codec_simd

namespace silk::codec_simd::SILK_LEVEL {

void decode_short_term_prediction(SKP_int32* vec_Q10, SKP_int32* pres_Q10, SKP_int32* sLPC_Q14,
                                        SKP_int16* A_Q12_tmp, SKP_int LPC_order, SKP_int subfr_length) {
  decode_short_term_prediction_fast(vec_Q10, pres_Q10, sLPC_Q14, A_Q12_tmp, LPC_order, subfr_length);
}

}  // namespace silk::codec_simd::SILK_LEVEL
