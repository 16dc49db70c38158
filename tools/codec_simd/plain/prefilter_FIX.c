/* The codec's prefilter without its warped analysis filter: the codec leaves
   that function out wherever it has a platform version of its own
   (EMBEDDED_ARM 6 and up), and the prefilter then calls the entry point in
   dispatch.cpp. The codec's own filter is in warped_LPC_analysis_filter_FIX.c. */
#define EMBEDDED_ARM 6
#include "SKP_Silk_prefilter_FIX.c"
