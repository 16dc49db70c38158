/* The codec's own version, kept under another name as the portable fallback. */
#define SKP_Silk_NLSF_VQ_sum_error_FIX SKP_Silk_NLSF_VQ_sum_error_FIX_c
#include "SKP_Silk_NLSF_VQ_sum_error_FIX.c"
