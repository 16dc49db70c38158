/* The codec's own version, kept under another name as the portable fallback. */
#define SKP_Silk_LPC_analysis_filter SKP_Silk_LPC_analysis_filter_c
#include "SKP_Silk_MA.c"
