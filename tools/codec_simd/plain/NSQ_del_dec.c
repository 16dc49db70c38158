/* The codec's own version, kept under another name as the portable fallback. */
#define SKP_Silk_NSQ_del_dec SKP_Silk_NSQ_del_dec_c
#include "SKP_Silk_NSQ_del_dec.c"
