/* The codec's own interpolation loop, which it declares inline and static,
   reached through an external function under another name as the portable
   fallback; the resampler compiled alongside is not used. */
#define SKP_Silk_resampler_private_IIR_FIR_INTERPOL codec_IIR_FIR_INTERPOL
#define SKP_Silk_resampler_private_IIR_FIR SKP_Silk_resampler_private_IIR_FIR_unused
#include "SKP_Silk_resampler_private_IIR_FIR.c"

SKP_int16 *SKP_Silk_resampler_private_IIR_FIR_INTERPOL_c(SKP_int16 *out, SKP_int16 *buf, SKP_int32 max_index_Q16,
                                                         SKP_int32 index_increment_Q16) {
    return codec_IIR_FIR_INTERPOL(out, buf, max_index_Q16, index_increment_Q16);
}
