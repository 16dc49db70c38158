/* The codec's own version, kept under another name as the portable fallback. */
#define SKP_Silk_biquad SKP_Silk_biquad_c
#include "SKP_Silk_biquad.c"
