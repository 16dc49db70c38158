/* The codec's own version, kept under another name as the portable fallback. */
#define SKP_Silk_schur64 SKP_Silk_schur64_c
#include "SKP_Silk_schur64.c"
