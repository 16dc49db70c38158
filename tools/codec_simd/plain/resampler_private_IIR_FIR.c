/* The codec's upsampler by 2x and fractional interpolation without its
   interpolation loop: the codec leaves that out wherever it has a platform
   version of its own (EMBEDDED_ARM 5 and up), and calls then go to the entry
   point in dispatch.cpp. The codec's own loop is in
   resampler_IIR_FIR_interpolation.c. */
#define EMBEDDED_ARM 5
#include "SKP_Silk_resampler_private_IIR_FIR.c"
