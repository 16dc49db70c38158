/* The codec's own version, kept under another name as the portable fallback. */
#define SKP_Silk_burg_modified SKP_Silk_burg_modified_c
#include "SKP_Silk_burg_modified.c"
