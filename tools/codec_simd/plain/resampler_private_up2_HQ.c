/* The codec's 2x upsampler wrapper without the upsampler itself: the codec
   leaves that out wherever it has a platform version of its own (EMBEDDED_ARM
   5 and up), and the wrapper and the resampler then call the entry point in
   dispatch.cpp. The codec's own upsampler is in resampler_up2_HQ_filter.c. */
#define EMBEDDED_ARM 5
#include "SKP_Silk_resampler_private_up2_HQ.c"
