/* The codec's own version, kept under another name as the portable fallback. */
#define SKP_Silk_A2NLSF SKP_Silk_A2NLSF_c
#include "SKP_Silk_A2NLSF.c"
