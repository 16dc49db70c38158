/* The codec's own warped analysis filter, kept under another name as the
   portable fallback; the prefilter compiled alongside is not used. */
#define SKP_Silk_warped_LPC_analysis_filter_FIX SKP_Silk_warped_LPC_analysis_filter_FIX_c
#define SKP_Silk_prefilter_FIX SKP_Silk_prefilter_FIX_unused
#include "SKP_Silk_prefilter_FIX.c"
