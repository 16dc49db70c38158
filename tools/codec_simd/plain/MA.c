/* The codec's own versions, kept under other names as the portable fallback. */
#define SKP_Silk_LPC_analysis_filter SKP_Silk_LPC_analysis_filter_c
#define SKP_Silk_MA_Prediction SKP_Silk_MA_Prediction_c
#include "SKP_Silk_MA.c"
