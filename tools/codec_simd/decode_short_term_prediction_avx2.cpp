// The decoder's short-term synthesis filter built for AVX2; see short_term_synthesis_kernel.hpp.
#include "codec_simd/short_term_synthesis_kernel.hpp"

namespace silk::codec_simd {

void decode_short_term_prediction_avx2(SKP_int32* vec_Q10, SKP_int32* pres_Q10, SKP_int32* sLPC_Q14,
                                        SKP_int16* A_Q12_tmp, SKP_int LPC_order, SKP_int subfr_length) {
  decode_short_term_prediction_fast(vec_Q10, pres_Q10, sLPC_Q14, A_Q12_tmp, LPC_order, subfr_length);
}

}  // namespace silk::codec_simd
