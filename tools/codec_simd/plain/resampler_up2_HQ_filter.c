/* The codec's own 2x upsampler, kept under another name as the portable
   fallback; the resampler entry compiled alongside is not used. */
#define SKP_Silk_resampler_private_up2_HQ SKP_Silk_resampler_private_up2_HQ_c
#define SKP_Silk_resampler_private_up2_HQ_wrapper SKP_Silk_resampler_private_up2_HQ_wrapper_unused
#include "SKP_Silk_resampler_private_up2_HQ.c"
