/* The codec's own version, kept under another name as the portable fallback. */
#define SKP_Silk_insertion_sort_increasing SKP_Silk_insertion_sort_increasing_c
#include "SKP_Silk_sort.c"
