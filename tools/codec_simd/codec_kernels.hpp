// The codec functions with vector versions: the codec's own scalar code under
// a new name (the portable fallback), and ours for each instruction set,
// all with the codec's signatures; and one table per function, its family,
// naming the version for each level. Dispatch (dispatch.cpp), the kernel
// tests and the fuzz targets all read these tables, so a new version is
// listed once.
//
// A new version of a listed function: its file, codec_simd/<name>_<set>.cpp
// (the build picks it up by the suffix), and its declaration and entry in the
// family below. A new function: the wrapper that renames the codec's own
// (plain/*.c, listed in tools/CMakeLists.txt), its declarations and family
// here, its table entry and entry point in dispatch.cpp, and a table of cases in
// tests/tools/codec_kernels_test.cpp, which then runs at every level.
#pragma once

#include "codec_simd/codec_headers.hpp"
#include "codec_simd/simd_level.hpp"

extern "C" {
// The decoder's short-term synthesis filter; the codec declares it in its
// decoder core only.
void SKP_Silk_decode_short_term_prediction(SKP_int32* vec_Q10, SKP_int32* pres_Q10, SKP_int32* sLPC_Q14,
                                           SKP_int16* A_Q12_tmp, SKP_int LPC_order, SKP_int subfr_length);
decltype(SKP_Silk_decode_short_term_prediction) SKP_Silk_decode_short_term_prediction_c;
// The resampler's fractional interpolation; the codec declares it in its
// resampler only.
SKP_int16* SKP_Silk_resampler_private_IIR_FIR_INTERPOL(SKP_int16* out, SKP_int16* buf, SKP_int32 max_index_Q16,
                                                       SKP_int32 index_increment_Q16);
decltype(SKP_Silk_resampler_private_IIR_FIR_INTERPOL) SKP_Silk_resampler_private_IIR_FIR_INTERPOL_c;
decltype(SKP_Silk_resampler_private_up2_HQ) SKP_Silk_resampler_private_up2_HQ_c;
decltype(SKP_Silk_NSQ_del_dec) SKP_Silk_NSQ_del_dec_c;
decltype(SKP_Silk_NLSF_VQ_sum_error_FIX) SKP_Silk_NLSF_VQ_sum_error_FIX_c;
decltype(SKP_Silk_LPC_analysis_filter) SKP_Silk_LPC_analysis_filter_c;
decltype(SKP_Silk_MA_Prediction) SKP_Silk_MA_Prediction_c;
decltype(SKP_Silk_warped_autocorrelation_FIX) SKP_Silk_warped_autocorrelation_FIX_c;
decltype(SKP_Silk_warped_LPC_analysis_filter_FIX) SKP_Silk_warped_LPC_analysis_filter_FIX_c;
decltype(SKP_Silk_biquad) SKP_Silk_biquad_c;
decltype(SKP_Silk_decode_core) SKP_Silk_decode_core_c;
decltype(SKP_Silk_burg_modified) SKP_Silk_burg_modified_c;
decltype(SKP_Silk_LPC_inverse_pred_gain) SKP_Silk_LPC_inverse_pred_gain_c;
decltype(SKP_Silk_LPC_inverse_pred_gain_Q24) SKP_Silk_LPC_inverse_pred_gain_Q24_c;
decltype(SKP_Silk_decode_pulses) SKP_Silk_decode_pulses_c;
decltype(SKP_Silk_insertion_sort_increasing) SKP_Silk_insertion_sort_increasing_c;
decltype(SKP_Silk_resampler_private_down_FIR) SKP_Silk_resampler_private_down_FIR_c;
decltype(SKP_Silk_A2NLSF) SKP_Silk_A2NLSF_c;
decltype(SKP_Silk_inner_prod_aligned) SKP_Silk_inner_prod_aligned_c;
decltype(SKP_Silk_inner_prod16_aligned_64) SKP_Silk_inner_prod16_aligned_64_c;
decltype(SKP_Silk_VQ_WMat_EC_FIX) SKP_Silk_VQ_WMat_EC_FIX_c;
decltype(SKP_Silk_schur64) SKP_Silk_schur64_c;
}

namespace silk::codec_simd {

decltype(SKP_Silk_NSQ_del_dec) nsq_del_dec_sse41, nsq_del_dec_avx2;
decltype(SKP_Silk_NLSF_VQ_sum_error_FIX) nlsf_vq_sum_error_sse41, nlsf_vq_sum_error_avx2;
decltype(SKP_Silk_LPC_analysis_filter) lpc_analysis_filter_sse41, lpc_analysis_filter_avx2;
decltype(SKP_Silk_MA_Prediction) ma_prediction_sse41, ma_prediction_avx2;
decltype(SKP_Silk_warped_autocorrelation_FIX) warped_autocorrelation_avx2;
decltype(SKP_Silk_warped_LPC_analysis_filter_FIX) warped_lpc_analysis_filter_avx2;
decltype(SKP_Silk_decode_short_term_prediction) decode_short_term_prediction_sse41,
    decode_short_term_prediction_avx2;
decltype(SKP_Silk_resampler_private_up2_HQ) up2_hq_sse41, up2_hq_avx2;
decltype(SKP_Silk_resampler_private_IIR_FIR_INTERPOL) iir_fir_interpolation_sse41, iir_fir_interpolation_avx2;
decltype(SKP_Silk_biquad) biquad_sse41, biquad_avx2;
decltype(SKP_Silk_decode_core) decode_core_sse41, decode_core_avx2;
decltype(SKP_Silk_burg_modified) burg_modified_sse41, burg_modified_avx2;
decltype(SKP_Silk_LPC_inverse_pred_gain) lpc_inverse_pred_gain_sse41, lpc_inverse_pred_gain_avx2;
decltype(SKP_Silk_LPC_inverse_pred_gain_Q24) lpc_inverse_pred_gain_q24_sse41, lpc_inverse_pred_gain_q24_avx2;
decltype(SKP_Silk_decode_pulses) decode_pulses_sse41, decode_pulses_avx2;
decltype(SKP_Silk_insertion_sort_increasing) insertion_sort_increasing_sse41, insertion_sort_increasing_avx2;
decltype(SKP_Silk_resampler_private_down_FIR) resampler_down_fir_sse41, resampler_down_fir_avx2;
decltype(SKP_Silk_A2NLSF) a2nlsf_sse41, a2nlsf_avx2;
decltype(SKP_Silk_inner_prod_aligned) inner_prod_aligned_sse41, inner_prod_aligned_avx2;
decltype(SKP_Silk_inner_prod16_aligned_64) inner_prod16_aligned_64_sse41, inner_prod16_aligned_64_avx2;
decltype(SKP_Silk_VQ_WMat_EC_FIX) vq_wmat_ec_sse41, vq_wmat_ec_avx2;
decltype(SKP_Silk_schur64) schur64_sse41, schur64_avx2;

// The versions of one codec function, by level; nullptr where a level has
// none of its own, and the level below it runs instead.
template <class Function>
struct KernelFamily {
  const char* name;
  Function* versions[kSimdLevelCount];  // by SimdLevel: plain (the codec's own), sse4.1, avx2

  Function* at(SimdLevel level) const { return versions[static_cast<int>(level)]; }

  // The version that runs at `level`: its own, or the best one below it.
  Function* best_up_to(SimdLevel level) const {
    for (int i = static_cast<int>(level); i > 0; --i) {
      if (versions[i] != nullptr) return versions[i];
    }
    return versions[0];
  }
};

// Our versions exist on x86-64 only; elsewhere every family is the codec's own code.
#if defined(__x86_64__)
#define SILK_X86_ONLY(function) function
#else
#define SILK_X86_ONLY(function) nullptr
#endif

inline constexpr KernelFamily<decltype(SKP_Silk_NSQ_del_dec)> kNsqDelDec{
    "nsq_del_dec", {SKP_Silk_NSQ_del_dec_c, SILK_X86_ONLY(nsq_del_dec_sse41), SILK_X86_ONLY(nsq_del_dec_avx2)}};
inline constexpr KernelFamily<decltype(SKP_Silk_NLSF_VQ_sum_error_FIX)> kNlsfVqSumError{
    "nlsf_vq_sum_error",
    {SKP_Silk_NLSF_VQ_sum_error_FIX_c, SILK_X86_ONLY(nlsf_vq_sum_error_sse41), SILK_X86_ONLY(nlsf_vq_sum_error_avx2)}};
inline constexpr KernelFamily<decltype(SKP_Silk_LPC_analysis_filter)> kLpcAnalysisFilter{
    "lpc_analysis_filter", {SKP_Silk_LPC_analysis_filter_c, SILK_X86_ONLY(lpc_analysis_filter_sse41),
                            SILK_X86_ONLY(lpc_analysis_filter_avx2)}};
inline constexpr KernelFamily<decltype(SKP_Silk_MA_Prediction)> kMaPrediction{
    "ma_prediction",
    {SKP_Silk_MA_Prediction_c, SILK_X86_ONLY(ma_prediction_sse41), SILK_X86_ONLY(ma_prediction_avx2)}};
inline constexpr KernelFamily<decltype(SKP_Silk_warped_autocorrelation_FIX)> kWarpedAutocorrelation{
    "warped_autocorrelation",
    {SKP_Silk_warped_autocorrelation_FIX_c, nullptr, SILK_X86_ONLY(warped_autocorrelation_avx2)}};
inline constexpr KernelFamily<decltype(SKP_Silk_warped_LPC_analysis_filter_FIX)> kWarpedLpcAnalysisFilter{
    "warped_lpc_analysis_filter",
    {SKP_Silk_warped_LPC_analysis_filter_FIX_c, nullptr, SILK_X86_ONLY(warped_lpc_analysis_filter_avx2)}};
inline constexpr KernelFamily<decltype(SKP_Silk_decode_short_term_prediction)> kDecodeShortTermPrediction{
    "decode_short_term_prediction",
    {SKP_Silk_decode_short_term_prediction_c, SILK_X86_ONLY(decode_short_term_prediction_sse41),
     SILK_X86_ONLY(decode_short_term_prediction_avx2)}};
inline constexpr KernelFamily<decltype(SKP_Silk_resampler_private_up2_HQ)> kUp2Hq{
    "up2_hq", {SKP_Silk_resampler_private_up2_HQ_c, SILK_X86_ONLY(up2_hq_sse41), SILK_X86_ONLY(up2_hq_avx2)}};
inline constexpr KernelFamily<decltype(SKP_Silk_resampler_private_IIR_FIR_INTERPOL)> kIirFirInterpolation{
    "iir_fir_interpolation", {SKP_Silk_resampler_private_IIR_FIR_INTERPOL_c,
                              SILK_X86_ONLY(iir_fir_interpolation_sse41), SILK_X86_ONLY(iir_fir_interpolation_avx2)}};
inline constexpr KernelFamily<decltype(SKP_Silk_biquad)> kBiquad{
    "biquad", {SKP_Silk_biquad_c, SILK_X86_ONLY(biquad_sse41), SILK_X86_ONLY(biquad_avx2)}};
inline constexpr KernelFamily<decltype(SKP_Silk_decode_core)> kDecodeCore{
    "decode_core", {SKP_Silk_decode_core_c, SILK_X86_ONLY(decode_core_sse41), SILK_X86_ONLY(decode_core_avx2)}};
inline constexpr KernelFamily<decltype(SKP_Silk_burg_modified)> kBurgModified{
    "burg_modified",
    {SKP_Silk_burg_modified_c, SILK_X86_ONLY(burg_modified_sse41), SILK_X86_ONLY(burg_modified_avx2)}};
inline constexpr KernelFamily<decltype(SKP_Silk_LPC_inverse_pred_gain)> kLpcInversePredGain{
    "lpc_inverse_pred_gain", {SKP_Silk_LPC_inverse_pred_gain_c, SILK_X86_ONLY(lpc_inverse_pred_gain_sse41),
                              SILK_X86_ONLY(lpc_inverse_pred_gain_avx2)}};
inline constexpr KernelFamily<decltype(SKP_Silk_LPC_inverse_pred_gain_Q24)> kLpcInversePredGainQ24{
    "lpc_inverse_pred_gain_q24",
    {SKP_Silk_LPC_inverse_pred_gain_Q24_c, SILK_X86_ONLY(lpc_inverse_pred_gain_q24_sse41),
     SILK_X86_ONLY(lpc_inverse_pred_gain_q24_avx2)}};
inline constexpr KernelFamily<decltype(SKP_Silk_decode_pulses)> kDecodePulses{
    "decode_pulses",
    {SKP_Silk_decode_pulses_c, SILK_X86_ONLY(decode_pulses_sse41), SILK_X86_ONLY(decode_pulses_avx2)}};
inline constexpr KernelFamily<decltype(SKP_Silk_insertion_sort_increasing)> kInsertionSortIncreasing{
    "insertion_sort_increasing", {SKP_Silk_insertion_sort_increasing_c, SILK_X86_ONLY(insertion_sort_increasing_sse41),
                                  SILK_X86_ONLY(insertion_sort_increasing_avx2)}};
inline constexpr KernelFamily<decltype(SKP_Silk_resampler_private_down_FIR)> kResamplerDownFir{
    "resampler_down_fir", {SKP_Silk_resampler_private_down_FIR_c, SILK_X86_ONLY(resampler_down_fir_sse41),
                           SILK_X86_ONLY(resampler_down_fir_avx2)}};
inline constexpr KernelFamily<decltype(SKP_Silk_A2NLSF)> kA2Nlsf{
    "a2nlsf", {SKP_Silk_A2NLSF_c, SILK_X86_ONLY(a2nlsf_sse41), SILK_X86_ONLY(a2nlsf_avx2)}};
inline constexpr KernelFamily<decltype(SKP_Silk_inner_prod_aligned)> kInnerProduct{
    "inner_prod_aligned", {SKP_Silk_inner_prod_aligned_c, SILK_X86_ONLY(inner_prod_aligned_sse41),
                           SILK_X86_ONLY(inner_prod_aligned_avx2)}};
inline constexpr KernelFamily<decltype(SKP_Silk_inner_prod16_aligned_64)> kInnerProduct64{
    "inner_prod16_aligned_64", {SKP_Silk_inner_prod16_aligned_64_c, SILK_X86_ONLY(inner_prod16_aligned_64_sse41),
                                SILK_X86_ONLY(inner_prod16_aligned_64_avx2)}};
inline constexpr KernelFamily<decltype(SKP_Silk_VQ_WMat_EC_FIX)> kVqWMatEc{
    "vq_wmat_ec", {SKP_Silk_VQ_WMat_EC_FIX_c, SILK_X86_ONLY(vq_wmat_ec_sse41), SILK_X86_ONLY(vq_wmat_ec_avx2)}};
inline constexpr KernelFamily<decltype(SKP_Silk_schur64)> kSchur64{
    "schur64", {SKP_Silk_schur64_c, SILK_X86_ONLY(schur64_sse41), SILK_X86_ONLY(schur64_avx2)}};

#undef SILK_X86_ONLY

}  // namespace silk::codec_simd
