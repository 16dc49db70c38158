/* The codec's own version, kept under another name as the portable fallback. */
#define SKP_Silk_warped_autocorrelation_FIX SKP_Silk_warped_autocorrelation_FIX_c
#include "SKP_Silk_warped_autocorrelation_FIX.c"
