// The delayed-decision quantizer built for AVX2; see nsq_del_dec_kernel.hpp.
#include "codec_simd/codec_kernels.hpp"
#include "codec_simd/nsq_del_dec_kernel.hpp"

namespace silk::codec_simd {

// Chooses for each frame between two quantizers that take the same arguments. runs_four_states
// looks at the number of decision states and at both filter orders in enc; when they fit, the
// four-lane version does the frame, otherwise the codec's C version does. Both keep their history
// in nsq, so consecutive frames can take different paths without a conversion between them.
void nsq_del_dec_avx2(SKP_Silk_encoder_state* enc, SKP_Silk_encoder_control* control, SKP_Silk_nsq_state* nsq,
                     const SKP_int16 x[], SKP_int8 q[], const SKP_int lsf_interp_factor_Q2,
                     const SKP_int16 pred_coef_Q12[], const SKP_int16 ltp_coef_Q14[], const SKP_int16 ar2_Q13[],
                     const SKP_int harm_shape_gain_Q14[], const SKP_int tilt_Q14[], const SKP_int32 lf_shp_Q14[],
                     const SKP_int32 gains_Q16[], const SKP_int lambda_Q10, const SKP_int ltp_scale_Q14) {
  if (runs_four_states(enc)) {
    nsq_del_dec_four_states(enc, control, nsq, x, q, lsf_interp_factor_Q2, pred_coef_Q12, ltp_coef_Q14, ar2_Q13,
                            harm_shape_gain_Q14, tilt_Q14, lf_shp_Q14, gains_Q16, lambda_Q10, ltp_scale_Q14);
  } else {
    SKP_Silk_NSQ_del_dec_c(enc, control, nsq, x, q, lsf_interp_factor_Q2, pred_coef_Q12, ltp_coef_Q14, ar2_Q13,
                           harm_shape_gain_Q14, tilt_Q14, lf_shp_Q14, gains_Q16, lambda_Q10, ltp_scale_Q14);
  }
}

}  // namespace silk::codec_simd
