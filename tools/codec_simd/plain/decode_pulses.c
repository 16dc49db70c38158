/* The codec's own version, kept under another name as the portable fallback. */
#define SKP_Silk_decode_pulses SKP_Silk_decode_pulses_c
#include "SKP_Silk_decode_pulses.c"
