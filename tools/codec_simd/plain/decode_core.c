/* The codec's decoder core without its short-term synthesis filter: the codec
   leaves that function out wherever it has a platform version of its own
   (EMBEDDED_ARM 5 and up), and the core then calls the entry point in
   dispatch.cpp. The codec's own filter is in decode_short_term_prediction.c. */
#define EMBEDDED_ARM 5
/* The codec's own core, kept under another name as the portable fallback. */
#define SKP_Silk_decode_core SKP_Silk_decode_core_c
#include "SKP_Silk_decode_core.c"
