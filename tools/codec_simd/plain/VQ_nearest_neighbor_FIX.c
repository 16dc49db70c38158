/* The codec's own version, kept under another name as the portable fallback. */
#define SKP_Silk_VQ_WMat_EC_FIX SKP_Silk_VQ_WMat_EC_FIX_c
#include "SKP_Silk_VQ_nearest_neighbor_FIX.c"
