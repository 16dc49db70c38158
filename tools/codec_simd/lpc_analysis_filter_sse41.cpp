// The short-term analysis filter and MA prediction built for SSE4.1; see lpc_analysis_kernel.hpp.
#include "codec_simd/lpc_analysis_kernel.hpp"

namespace silk::codec_simd {

// Sends each call to the vector kernel or to the codec's scalar routine, depending on order and
// length. The kernel takes taps in pairs, hence the even order, and its fixed-size stack buffer
// sets the upper limits.
void lpc_analysis_filter_sse41(const SKP_int16* in, const SKP_int16* B, SKP_int16* S, SKP_int16* out,
                              const SKP_int32 len, const SKP_int32 Order) {
  if (Order % 2 == 0 && Order >= 2 && Order <= kAnalysisMaxOrder && len >= 0 && len <= kAnalysisMaxLength) {
    lpc_analysis_filter_blocks(in, B, S, out, len, Order);
  } else {
    SKP_Silk_LPC_analysis_filter_c(in, B, S, out, len, Order);
  }
}

void ma_prediction_sse41(const SKP_int16* in, const SKP_int16* B, SKP_int32* S, SKP_int16* out, const SKP_int32 len,
                     const SKP_int32 order) {
  // S holds 32-bit partial sums here, so the kernel computes the first `order` outputs one by one.
  if (order % 2 == 0 && order >= 2 && order <= kAnalysisMaxOrder && len >= 0 && len <= kAnalysisMaxLength) {
    ma_prediction_blocks(in, B, S, out, len, order);
  } else {
    SKP_Silk_MA_Prediction_c(in, B, S, out, len, order);
  }
}

}  // namespace silk::codec_simd
