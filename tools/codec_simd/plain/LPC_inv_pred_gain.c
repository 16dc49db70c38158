/* The codec's own versions, kept under other names as the portable fallback. */
#define SKP_Silk_LPC_inverse_pred_gain SKP_Silk_LPC_inverse_pred_gain_c
#define SKP_Silk_LPC_inverse_pred_gain_Q24 SKP_Silk_LPC_inverse_pred_gain_Q24_c
#include "SKP_Silk_LPC_inv_pred_gain.c"
