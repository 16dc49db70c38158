// The codec's entry points for the functions with faster versions: each call
// goes through a table of plain function pointers, filled before main with
// the best version of each family (kernels.def) that the process's level
// allows (see simd_level.hpp), so a call costs one indirect jump. The entry
// points keep the codec's own signatures, so they are written out here.
#include "codec_simd/codec_kernels.hpp"
#include "codec_simd/simd_level.hpp"

namespace simd = silk::codec_simd;

namespace {

// One pointer per line of kernels.def.
struct KernelTable {
// decltype(function) is the function's own type, so each pointer carries that exact signature and
// a version with other parameters would not compile. The macro is given a new body twice below
// with no #undef between, which relies on kernels.def dropping the definition after use.
#define SILK_KERNEL(family, function) decltype(function)* family;
#include "codec_simd/kernels.def"
};

// Asks each family separately for its best version, so at one level two families may get versions
// built for different instruction sets. It returns a whole new table and leaves the live one
// alone.
KernelTable table_for(simd::SimdLevel level) {
  // A line for family biquad becomes .biquad = simd::families::biquad.best_up_to(level).
  // Designated initialisers must follow the order of the members, which holds because both lists
  // expand from the same kernels.def.
  return {
#define SILK_KERNEL(family, function) .family = simd::families::family.best_up_to(level),
#include "codec_simd/kernels.def"
  };
}

// Set up during static initialisation: no codec call runs before main.
KernelTable kernels = table_for(simd::detected_level());

}  // namespace

// Replaces every pointer, so later codec calls use the new versions. The assignment takes no lock,
// so it must not run while another thread is inside a codec call.
void simd::force_level(SimdLevel level) {
  // Takes the lower of the request and cpu_level(), so no version above the processor's own level
  // is chosen: a request of 3 on a level 2 processor gives 2, a request of 1 stays 1.
  kernels = table_for(static_cast<int>(level) < static_cast<int>(cpu_level()) ? level : cpu_level());
}

// Each accessor returns the pointer held at that moment. A caller that stores it keeps the old
// version after force_level, so fetch it again after a change of level.
#define SILK_KERNEL(family, function) \
  decltype(function)* simd::dispatched::family() { return kernels.family; }
#include "codec_simd/kernels.def"

extern "C" {

void SKP_Silk_NSQ_del_dec(SKP_Silk_encoder_state* enc, SKP_Silk_encoder_control* control, SKP_Silk_nsq_state* nsq,
                          const SKP_int16 x[], SKP_int8 q[], const SKP_int lsf_interp_factor_Q2,
                          const SKP_int16 pred_coef_Q12[], const SKP_int16 ltp_coef_Q14[], const SKP_int16 ar2_Q13[],
                          const SKP_int harm_shape_gain_Q14[], const SKP_int tilt_Q14[], const SKP_int32 lf_shp_Q14[],
                          const SKP_int32 gains_Q16[], const SKP_int lambda_Q10, const SKP_int ltp_scale_Q14) {
  // Several neighbouring arguments share a type, such as pred_coef_Q12, ltp_coef_Q14 and ar2_Q13,
  // so a swapped pair would still compile. Keep this order identical to the signature.
  kernels.nsq_del_dec(enc, control, nsq, x, q, lsf_interp_factor_Q2, pred_coef_Q12, ltp_coef_Q14, ar2_Q13,
      harm_shape_gain_Q14, tilt_Q14, lf_shp_Q14, gains_Q16, lambda_Q10, ltp_scale_Q14);
}

void SKP_Silk_NLSF_VQ_sum_error_FIX(SKP_int32* err_Q20, const SKP_int* in_Q15, const SKP_int* w_Q6,
                                    const SKP_int16* pCB_Q15, const SKP_int N, const SKP_int K,
                                    const SKP_int LPC_order) {
  kernels.nlsf_vq_sum_error(err_Q20, in_Q15, w_Q6, pCB_Q15, N, K, LPC_order);
}

void SKP_Silk_LPC_analysis_filter(const SKP_int16* in, const SKP_int16* B, SKP_int16* S, SKP_int16* out,
                                  const SKP_int32 len, const SKP_int32 Order) {
  kernels.lpc_analysis_filter(in, B, S, out, len, Order);
}

void SKP_Silk_MA_Prediction(const SKP_int16* in, const SKP_int16* B, SKP_int32* S, SKP_int16* out, const SKP_int32 len,
                            const SKP_int32 order) {
  kernels.ma_prediction(in, B, S, out, len, order);
}

void SKP_Silk_warped_autocorrelation_FIX(SKP_int32* corr, SKP_int* scale, const SKP_int16* input,
                                         const SKP_int16 warping_Q16, const SKP_int length, const SKP_int order) {
  kernels.warped_autocorrelation(corr, scale, input, warping_Q16, length, order);
}

void SKP_Silk_warped_LPC_analysis_filter_FIX(SKP_int32 state[], SKP_int16 res[], const SKP_int16 coef_Q13[],
                                             const SKP_int16 input[], const SKP_int16 lambda_Q16, const SKP_int length,
                                             const SKP_int order) {
  kernels.warped_lpc_analysis_filter(state, res, coef_Q13, input, lambda_Q16, length, order);
}

// A kernel must not call this entry point as its fallback: the table would lead straight back to
// the kernel without end. That is why the fast version hands orders other than 16 and 10 to the _c
// function. sLPC_Q14 needs MAX_LPC_ORDER earlier states before the first new one; each output is
// stored there shifted left by 4, so 1024 in Q10 becomes 16384 in Q14.
void SKP_Silk_decode_short_term_prediction(SKP_int32* vec_Q10, SKP_int32* pres_Q10, SKP_int32* sLPC_Q14,
                                           SKP_int16* A_Q12_tmp, SKP_int LPC_order, SKP_int subfr_length) {
  kernels.decode_short_term_prediction(vec_Q10, pres_Q10, sLPC_Q14, A_Q12_tmp, LPC_order, subfr_length);
}

void SKP_Silk_resampler_private_up2_HQ(SKP_int32* S, SKP_int16* out, const SKP_int16* in, SKP_int32 len) {
  kernels.up2_hq(S, out, in, len);
}

// Returns the position just past the last sample written, or out itself when max_index_Q16 is zero
// or less. The increment must be positive for the loop to advance. Index 98304 (1.5 in Q16) reads
// six samples from buf + 1 with phase 32768 * 144 >> 16 = 72.
SKP_int16* SKP_Silk_resampler_private_IIR_FIR_INTERPOL(SKP_int16* out, SKP_int16* buf, SKP_int32 max_index_Q16,
                                                       SKP_int32 index_increment_Q16) {
  return kernels.iir_fir_interpolation(out, buf, max_index_Q16, index_increment_Q16);
}

void SKP_Silk_biquad(const SKP_int16* in, const SKP_int16* B, const SKP_int16* A, SKP_int32* S, SKP_int16* out,
                     const SKP_int32 len) {
  kernels.biquad(in, B, A, S, out, len);
}

// The bound on q is not enforced, since an array parameter is only a pointer.
void SKP_Silk_decode_core(SKP_Silk_decoder_state* psDec, SKP_Silk_decoder_control* psDecCtrl, SKP_int16 xq[],
                          const SKP_int q[MAX_FRAME_LENGTH]) {
  kernels.decode_core(psDec, psDecCtrl, xq, q);
}

void SKP_Silk_burg_modified(SKP_int32* res_nrg, SKP_int* res_nrg_Q, SKP_int32 A_Q16[], const SKP_int16 x[],
                            const SKP_int subfr_length, const SKP_int nb_subfr, const SKP_int32 WhiteNoiseFrac_Q32,
                            const SKP_int D) {
  kernels.burg_modified(res_nrg, res_nrg_Q, A_Q16, x, subfr_length, nb_subfr, WhiteNoiseFrac_Q32, D);
}

SKP_int SKP_Silk_LPC_inverse_pred_gain(SKP_int32* invGain_Q30, const SKP_int16* A_Q12, const SKP_int order) {
  return kernels.lpc_inverse_pred_gain(invGain_Q30, A_Q12, order);
}

SKP_int SKP_Silk_LPC_inverse_pred_gain_Q24(SKP_int32* invGain_Q30, const SKP_int32* A_Q24, const SKP_int order) {
  return kernels.lpc_inverse_pred_gain_q24(invGain_Q30, A_Q24, order);
}

void SKP_Silk_decode_pulses(SKP_Silk_range_coder_state* psRC, SKP_Silk_decoder_control* psDecCtrl, SKP_int q[],
                            const SKP_int frame_length) {
  kernels.decode_pulses(psRC, psDecCtrl, q, frame_length);
}

void SKP_Silk_insertion_sort_increasing(SKP_int32* a, SKP_int* index, const SKP_int L, const SKP_int K) {
  kernels.insertion_sort_increasing(a, index, L, K);
}

// SS is untyped, so the compiler cannot check that the caller passes the right state.
void SKP_Silk_resampler_private_down_FIR(void* SS, SKP_int16 out[], const SKP_int16 in[], SKP_int32 inLen) {
  kernels.resampler_down_fir(SS, out, in, inLen);
}

void SKP_Silk_A2NLSF(SKP_int* NLSF, SKP_int32* a_Q16, const SKP_int d) { kernels.a2nlsf(NLSF, a_Q16, d); }

// With 16 values a vector and len 20, one step takes values 0 to 15, then a second starts at 4 and
// keeps only 16 to 19. Below one vector a scalar loop does it all, and len 0 gives 0.
SKP_int32 SKP_Silk_inner_prod_aligned(const SKP_int16* const inVec1, const SKP_int16* const inVec2, const SKP_int len) {
  return kernels.inner_prod_aligned(inVec1, inVec2, len);
}

// For sums that may outgrow 32 bits: four products of -32768 * -32768 give 4294967296 here, where
// the 32-bit version wraps to 0.
SKP_int64 SKP_Silk_inner_prod16_aligned_64(const SKP_int16* inVec1, const SKP_int16* inVec2, const SKP_int len) {
  return kernels.inner_prod16_aligned_64(inVec1, inVec2, len);
}

void SKP_Silk_VQ_WMat_EC_FIX(SKP_int* ind, SKP_int32* rate_dist_Q14, const SKP_int16* in_Q14, const SKP_int32* W_Q18,
                             const SKP_int16* cb_Q14, const SKP_int16* cl_Q6, const SKP_int mu_Q8, SKP_int L) {
  kernels.vq_wmat_ec(ind, rate_dist_Q14, in_Q14, W_Q18, cb_Q14, cl_Q6, mu_Q8, L);
}

SKP_int32 SKP_Silk_schur64(SKP_int32 rc_Q16[], const SKP_int32 c[], SKP_int32 order) {
  return kernels.schur64(rc_Q16, c, order);
}

}  // extern "C"
