// The decoder's core around its synthesis filter: the excitation from the
// pulses, the long-term (pitch) prediction, the gain adjustments of the
// states and the gain scaling of the output, a third of the decoder's work.
// The same steps in the same order as the codec's; each tap is one exact
// (value * coefficient) >> 16 instead of the codec's two-part form, with the
// coefficients held in registers, and the sums wrap modulo 2^32 as the
// codec's do, so every output and state is the codec's. The rewhitening
// filter and the synthesis filter are the dispatched entry points.
// Built at every level.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec_simd/codec_kernels.hpp"
#include "codec_simd/fixed_point.hpp"

namespace silk::codec_simd {
namespace {

inline void decode_excitation(SKP_int32* exc_Q10, const SKP_int* q, int length, std::int32_t seed,
                              std::int32_t offset_Q10) {
  for (int i = 0; i < length; ++i) {
    seed = next_random(seed);
    const std::int32_t dither = seed >> 31;
    const std::int32_t value = static_cast<std::int32_t>(static_cast<std::uint32_t>(q[i]) << 10) + offset_Q10;
    exc_Q10[i] = (value ^ dither) - dither;
    seed += q[i];
  }
}

// The residual of one voiced subframe: the excitation plus the 5-tap
// prediction from the long-term state, which it extends as it goes.
inline void long_term_prediction(SKP_int32* res_Q10, const SKP_int32* exc_Q10, SKP_int32* sLTP_Q16, int ltp_index,
                                 int lag, const SKP_int16* B_Q14, int length) {
  const std::int32_t b0 = B_Q14[0], b1 = B_Q14[1], b2 = B_Q14[2], b3 = B_Q14[3], b4 = B_Q14[4];
  const SKP_int32* pred = sLTP_Q16 + ltp_index - lag + LTP_ORDER / 2;
  for (int i = 0; i < length; ++i) {
    const std::int32_t prediction_Q14 = mul_w_b(pred[i], b0) + mul_w_b(pred[i - 1], b1) + mul_w_b(pred[i - 2], b2) +
                                        mul_w_b(pred[i - 3], b3) + mul_w_b(pred[i - 4], b4);
    const std::int32_t residual = exc_Q10[i] + rshift_round(prediction_Q14, 4);
    res_Q10[i] = residual;
    sLTP_Q16[ltp_index + i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(residual) << 6);
  }
}

inline void scale_output(SKP_int16* out, const SKP_int32* vec_Q10, std::int32_t gain_Q16, int length) {
  const std::int32_t low = static_cast<std::int16_t>(gain_Q16);
  const std::int32_t high = rshift_round(gain_Q16, 16);
  for (int i = 0; i < length; ++i) {
    const std::int32_t a = vec_Q10[i];
    const std::int32_t scaled = static_cast<std::int32_t>((std::int64_t{a} * low) >> 16) + a * high;
    out[i] = static_cast<SKP_int16>(saturate16(rshift_round(scaled, 10)));
  }
}

inline void decode_core_fast(SKP_Silk_decoder_state* dec, SKP_Silk_decoder_control* ctrl, SKP_int16 xq[],
                             const SKP_int q[MAX_FRAME_LENGTH]) {
  const int frame_length = dec->frame_length;
  const int subfr_length = dec->subfr_length;
  const int order = dec->LPC_order;
  const bool nlsf_interpolated = ctrl->NLSFInterpCoef_Q2 < (1 << 2);
  decode_excitation(dec->exc_Q10, q, frame_length, ctrl->Seed,
                    SKP_Silk_Quantization_Offsets_Q10[ctrl->sigtype][ctrl->QuantOffsetType]);

  SKP_int16 sLTP[MAX_FRAME_LENGTH];
  SKP_int32 vec_Q10[MAX_FRAME_LENGTH / NB_SUBFR];
  SKP_int32 filter_state[MAX_LPC_ORDER];
  SKP_int16 A_Q12_tmp[MAX_LPC_ORDER];
  const SKP_int32* exc_Q10 = dec->exc_Q10;
  SKP_int32* res_Q10 = dec->res_Q10;
  SKP_int16* pxq = &dec->outBuf[frame_length];
  int ltp_index = frame_length;
  for (int k = 0; k < NB_SUBFR; ++k) {
    const SKP_int16* A_Q12 = ctrl->PredCoef_Q12[k >> 1];
    std::memcpy(A_Q12_tmp, A_Q12, static_cast<std::size_t>(order) * sizeof(SKP_int16));
    SKP_int16* B_Q14 = &ctrl->LTPCoef_Q14[k * LTP_ORDER];
    const std::int32_t gain_Q16 = ctrl->Gains_Q16[k];
    int sigtype = ctrl->sigtype;
    std::int32_t inv_gain_Q16 = SKP_INVERSE32_varQ(gain_Q16 > 1 ? gain_Q16 : 1, 32);
    inv_gain_Q16 = inv_gain_Q16 < SKP_int16_MAX ? inv_gain_Q16 : SKP_int16_MAX;
    std::int32_t gain_adj_Q16 = 1 << 16;
    if (inv_gain_Q16 != dec->prev_inv_gain_Q16) gain_adj_Q16 = SKP_DIV32_varQ(inv_gain_Q16, dec->prev_inv_gain_Q16, 16);

    // From voiced concealment to unvoiced decoding: the codec keeps the pitch for two subframes.
    if (dec->lossCnt && dec->prev_sigtype == SIG_TYPE_VOICED && ctrl->sigtype == SIG_TYPE_UNVOICED &&
        k < (NB_SUBFR >> 1)) {
      std::memset(B_Q14, 0, LTP_ORDER * sizeof(SKP_int16));
      B_Q14[LTP_ORDER / 2] = 1 << 12;
      sigtype = SIG_TYPE_VOICED;
      ctrl->pitchL[k] = dec->lagPrev;
    }

    int lag = 0;
    if (sigtype == SIG_TYPE_VOICED) {
      lag = ctrl->pitchL[k];
      if ((k & (3 - (static_cast<int>(nlsf_interpolated) << 1))) == 0) {
        const int start = frame_length - lag - order - LTP_ORDER / 2;
        std::memset(filter_state, 0, static_cast<std::size_t>(order) * sizeof(SKP_int32));
        SKP_Silk_MA_Prediction(&dec->outBuf[start + k * (frame_length >> 2)], A_Q12, filter_state, sLTP + start,
                               frame_length - start, order);
        std::int32_t inv_gain_Q32 = inv_gain_Q16 << 16;
        if (k == 0) {
          inv_gain_Q32 = static_cast<std::int32_t>(
              static_cast<std::uint32_t>(mul_w_b(inv_gain_Q32, ctrl->LTP_scale_Q14)) << 2);
        }
        for (int i = 0; i < lag + LTP_ORDER / 2; ++i) {
          dec->sLTP_Q16[ltp_index - i - 1] = mul_w_b(inv_gain_Q32, sLTP[frame_length - i - 1]);
        }
      } else if (gain_adj_Q16 != 1 << 16) {
        for (int i = 0; i < lag + LTP_ORDER / 2; ++i) {
          SKP_int32& state = dec->sLTP_Q16[ltp_index - i - 1];
          state = mul_w_w(gain_adj_Q16, state);
        }
      }
    }
    for (int i = 0; i < MAX_LPC_ORDER; ++i) dec->sLPC_Q14[i] = mul_w_w(gain_adj_Q16, dec->sLPC_Q14[i]);
    dec->prev_inv_gain_Q16 = inv_gain_Q16;

    if (sigtype == SIG_TYPE_VOICED) {
      long_term_prediction(res_Q10, exc_Q10, dec->sLTP_Q16, ltp_index, lag, B_Q14, subfr_length);
      ltp_index += subfr_length;
    } else {
      std::memcpy(res_Q10, exc_Q10, static_cast<std::size_t>(subfr_length) * sizeof(SKP_int32));
    }
    SKP_Silk_decode_short_term_prediction(vec_Q10, res_Q10, dec->sLPC_Q14, A_Q12_tmp, order, subfr_length);
    scale_output(pxq, vec_Q10, gain_Q16, subfr_length);
    std::memmove(dec->sLPC_Q14, &dec->sLPC_Q14[subfr_length], MAX_LPC_ORDER * sizeof(SKP_int32));
    exc_Q10 += subfr_length;
    res_Q10 += subfr_length;
    pxq += subfr_length;
  }
  std::memcpy(xq, &dec->outBuf[frame_length], static_cast<std::size_t>(frame_length) * sizeof(SKP_int16));
}

}  // namespace
}  // namespace silk::codec_simd

namespace silk::codec_simd::SILK_LEVEL {

void decode_core(SKP_Silk_decoder_state* psDec, SKP_Silk_decoder_control* psDecCtrl, SKP_int16 xq[],
                      const SKP_int q[MAX_FRAME_LENGTH]) {
  decode_core_fast(psDec, psDecCtrl, xq, q);
}

}  // namespace silk::codec_simd::SILK_LEVEL
