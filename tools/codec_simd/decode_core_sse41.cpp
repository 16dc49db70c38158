// The decoder's core built for SSE4.1; see decode_core_kernel.hpp.
#include "codec_simd/decode_core_kernel.hpp"

namespace silk::codec_simd {

void decode_core_sse41(SKP_Silk_decoder_state* psDec, SKP_Silk_decoder_control* psDecCtrl, SKP_int16 xq[],
                      const SKP_int q[MAX_FRAME_LENGTH]) {
  decode_core_fast(psDec, psDecCtrl, xq, q);
}

}  // namespace silk::codec_simd
