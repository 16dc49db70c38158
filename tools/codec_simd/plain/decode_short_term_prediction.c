/* The codec's own short-term synthesis filter, kept under another name as the
   portable fallback; the decoder core compiled alongside is not used. */
#define SKP_Silk_decode_short_term_prediction SKP_Silk_decode_short_term_prediction_c
#define SKP_Silk_decode_core SKP_Silk_decode_core_unused
#include "SKP_Silk_decode_core.c"
