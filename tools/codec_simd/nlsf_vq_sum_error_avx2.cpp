// Codebook search errors built for AVX2; see nlsf_vq_kernel.hpp.
#include "codec_simd/nlsf_vq_kernel.hpp"

namespace silk::codec_simd {

// Uses the vector kernel only when LPC_order equals kVqOrder, since that kernel takes no order
// argument; other orders go with unchanged arguments to the portable C version.
void nlsf_vq_sum_error_avx2(SKP_int32* err_Q20, const SKP_int* in_Q15, const SKP_int* w_Q6, const SKP_int16* pCB_Q15,
                            const SKP_int N, const SKP_int K, const SKP_int LPC_order) {
  if (LPC_order == kVqOrder) {
    nlsf_vq_sum_error_16(err_Q20, in_Q15, w_Q6, pCB_Q15, N, K);
  } else {
    SKP_Silk_NLSF_VQ_sum_error_FIX_c(err_Q20, in_Q15, w_Q6, pCB_Q15, N, K, LPC_order);
  }
}

}  // namespace silk::codec_simd
