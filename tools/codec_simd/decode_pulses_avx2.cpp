// The decoder's pulse decoding built for AVX2; see decode_pulses_kernel.hpp.
#include "codec_simd/decode_pulses_kernel.hpp"

namespace silk::codec_simd {

void decode_pulses_avx2(SKP_Silk_range_coder_state* psRC, SKP_Silk_decoder_control* psDecCtrl, SKP_int q[],
                        const SKP_int frame_length) {
  decode_pulses_fast(psRC, psDecCtrl, q, frame_length);
}

}  // namespace silk::codec_simd
