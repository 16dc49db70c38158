/* The codec's own versions, kept under other names as the portable fallback. */
#define SKP_Silk_inner_prod_aligned SKP_Silk_inner_prod_aligned_c
#define SKP_Silk_inner_prod16_aligned_64 SKP_Silk_inner_prod16_aligned_64_c
#include "SKP_Silk_inner_prod_aligned.c"
