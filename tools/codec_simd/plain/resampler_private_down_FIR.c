/* The codec's own version, kept under another name as the portable fallback. */
#define SKP_Silk_resampler_private_down_FIR SKP_Silk_resampler_private_down_FIR_c
#include "SKP_Silk_resampler_private_down_FIR.c"
