// The inverse prediction gain built for SSE4.1; see lpc_inverse_pred_gain_kernel.hpp.
#include "codec_simd/lpc_inverse_pred_gain_kernel.hpp"

namespace silk::codec_simd {

SKP_int lpc_inverse_pred_gain_sse41(SKP_int32* invGain_Q30, const SKP_int16* A_Q12, const SKP_int order) {
  return lpc_inverse_pred_gain_lanes(invGain_Q30, A_Q12, order);
}

SKP_int lpc_inverse_pred_gain_q24_sse41(SKP_int32* invGain_Q30, const SKP_int32* A_Q24, const SKP_int order) {
  return lpc_inverse_pred_gain_q24_lanes(invGain_Q30, A_Q24, order);
}

}  // namespace silk::codec_simd
