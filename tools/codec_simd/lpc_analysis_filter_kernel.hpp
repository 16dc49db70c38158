// The codec's two short-term prediction (FIR) filters, several outputs at a
// time: the input is laid out after the filter's history, and each pair of
// taps is one multiply-add of interleaved 16-bit samples for every output at
// once. The sums wrap modulo 2^32 exactly as the codec's sequential sums do;
// the subtraction (saturating for the analysis filter, wrapping for the MA
// prediction), rounding and 16-bit saturation follow the codec.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec_simd/codec_kernels.hpp"
#include "codec_simd/fixed_point.hpp"
#include "codec_simd/int32_lanes.hpp"

namespace silk::codec_simd {
namespace {

constexpr int kAnalysisMaxOrder = 16;
constexpr int kAnalysisMaxLength = 1024;

inline std::int32_t sub_saturated(std::int32_t a, std::int32_t b) {
  const std::int32_t d = static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
  if (((a ^ b) & (a ^ d)) < 0) return a < 0 ? INT32_MIN : INT32_MAX;
  return d;
}

// The output for input `k` from the laid-out samples (`order` history
// samples, then the input).
inline SKP_int16 analysis_output(const std::int16_t* samples, const SKP_int16* B, int order, int k) {
  std::int32_t prediction = 0;
  for (int j = 0; j < order; ++j) prediction += std::int32_t{samples[order + k - 1 - j]} * B[j];
  const std::int32_t residual = sub_saturated(std::int32_t{samples[order + k]} << 12, prediction);
  return static_cast<SKP_int16>(saturate16(rshift_round(residual, 12)));
}

// The residual of one block of outputs, from 32-bit predictions and inputs in
// the same lane order.
template <class Lanes, bool kSaturating>
inline typename Lanes::Vec analysis_residual(typename Lanes::Vec input, typename Lanes::Vec prediction) {
  using Vec = typename Lanes::Vec;
  const Vec a = Lanes::shift_left(input, 12);
  const Vec d = Lanes::sub(a, prediction);
  const Vec one = Lanes::broadcast(1);
  if constexpr (!kSaturating) {
    return Lanes::shift_right(Lanes::add(Lanes::shift_right(d, 11), one), 1);
  }
  const Vec overflow =
      Lanes::shift_right(Lanes::both(Lanes::exclusive(a, prediction), Lanes::exclusive(a, d)), 31);
  const Vec saturated = Lanes::exclusive(Lanes::shift_right(a, 31), Lanes::broadcast(INT32_MAX));
  const Vec r = Lanes::select(d, saturated, overflow);
  return Lanes::shift_right(Lanes::add(Lanes::shift_right(r, 11), one), 1);
}

// A block of outputs, two for each 32-bit lane, starting at input `k`.
template <class Lanes>
constexpr int kAnalysisBlock = 2 * Lanes::kCount;

template <class Lanes, bool kSaturating>
inline void analysis_block(const std::int16_t* samples, const SKP_int16* B, int order, int k, SKP_int16* out) {
  using Vec = typename Lanes::Vec;
  Vec low = Lanes::zero();
  Vec high = Lanes::zero();
  // Output k + n uses samples[k + n + t] with coefficient B[order - 1 - t].
  for (int t = 0; t < order; t += 2) {
    const Vec first = Lanes::load16(samples + k + t);
    const Vec second = Lanes::load16(samples + k + t + 1);
    const Vec taps = Lanes::broadcast_pair16(B[order - 1 - t], B[order - 2 - t]);
    low = Lanes::add(low, Lanes::pair_products16(Lanes::interleave_low16(first, second), taps));
    high = Lanes::add(high, Lanes::pair_products16(Lanes::interleave_high16(first, second), taps));
  }
  const Vec input = Lanes::load16(samples + order + k);
  const Vec input_low = Lanes::shift_right(Lanes::interleave_low16(input, input), 16);
  const Vec input_high = Lanes::shift_right(Lanes::interleave_high16(input, input), 16);
  Lanes::store16(out + k, Lanes::narrow16(analysis_residual<Lanes, kSaturating>(input_low, low),
                                          analysis_residual<Lanes, kSaturating>(input_high, high)));
}

template <class Lanes>
inline void lpc_analysis_filter_blocks(const SKP_int16* in, const SKP_int16* B, SKP_int16* S, SKP_int16* out,
                                       int len, int order) {
  constexpr int kAnaStep = kAnalysisBlock<Lanes>;
  std::int16_t samples[kAnalysisMaxOrder + kAnalysisMaxLength + kAnaStep];
  for (int j = 0; j < order; ++j) samples[order - 1 - j] = S[j];
  if (len > 0) std::memcpy(samples + order, in, static_cast<std::size_t>(len) * sizeof(SKP_int16));
  int k = 0;
  for (; k + kAnaStep <= len; k += kAnaStep) analysis_block<Lanes, true>(samples, B, order, k, out);
  for (; k < len; ++k) out[k] = analysis_output(samples, B, order, k);
  for (int j = 0; j < order; ++j) S[j] = samples[order + len - 1 - j];
}

// The MA prediction's first outputs, while its state (partial sums, not
// samples) still feeds them: the codec's own recurrence.
inline void ma_prediction_head(const SKP_int16* in, const SKP_int16* B, SKP_int32* S, SKP_int16* out, int len,
                               int order) {
  for (int k = 0; k < len; ++k) {
    const std::int32_t in16 = in[k];
    out[k] = static_cast<SKP_int16>(saturate16(rshift_round((in16 << 12) - S[0], 12)));
    for (int d = 0; d < order - 1; ++d) S[d] = S[d + 1] + in16 * B[d];
    S[order - 1] = in16 * B[order - 1];
  }
}

inline SKP_int16 ma_output(const SKP_int16* in, const SKP_int16* B, int order, int k) {
  std::int32_t prediction = 0;
  for (int d = 0; d < order; ++d) prediction += std::int32_t{in[k - 1 - d]} * B[d];
  return static_cast<SKP_int16>(saturate16(rshift_round((std::int32_t{in[k]} << 12) - prediction, 12)));
}

template <class Lanes>
inline void ma_prediction_blocks(const SKP_int16* in, const SKP_int16* B, SKP_int32* S, SKP_int16* out, int len,
                                 int order) {
  constexpr int kAnaStep = kAnalysisBlock<Lanes>;
  const int head = order < len ? order : len;
  ma_prediction_head(in, B, S, out, head, order);
  if (head == len) return;
  // From output `order` on, every output depends on the input alone.
  std::int16_t samples[kAnalysisMaxOrder + kAnalysisMaxLength + kAnaStep];
  std::memset(samples, 0, static_cast<std::size_t>(order) * sizeof(std::int16_t));
  std::memcpy(samples + order, in, static_cast<std::size_t>(len) * sizeof(SKP_int16));
  int k = order;
  for (; k + kAnaStep <= len; k += kAnaStep) analysis_block<Lanes, false>(samples, B, order, k, out);
  for (; k < len; ++k) out[k] = ma_output(in, B, order, k);
  for (int d = 0; d < order; ++d) {
    std::int32_t sum = 0;
    for (int j = 0; j <= order - 1 - d; ++j) sum += std::int32_t{in[len - 1 - j]} * B[d + j];
    S[d] = sum;
  }
}

}  // namespace
}  // namespace silk::codec_simd

namespace silk::codec_simd::SILK_LEVEL {

void lpc_analysis_filter(const SKP_int16* in, const SKP_int16* B, SKP_int16* S, SKP_int16* out,
                              const SKP_int32 len, const SKP_int32 Order) {
  if (Order % 2 == 0 && Order >= 2 && Order <= kAnalysisMaxOrder && len >= 0 && len <= kAnalysisMaxLength) {
    lpc_analysis_filter_blocks<Int32Lanes>(in, B, S, out, len, Order);
  } else {
    SKP_Silk_LPC_analysis_filter_c(in, B, S, out, len, Order);
  }
}

void ma_prediction(const SKP_int16* in, const SKP_int16* B, SKP_int32* S, SKP_int16* out, const SKP_int32 len,
                     const SKP_int32 order) {
  if (order % 2 == 0 && order >= 2 && order <= kAnalysisMaxOrder && len >= 0 && len <= kAnalysisMaxLength) {
    ma_prediction_blocks<Int32Lanes>(in, B, S, out, len, order);
  } else {
    SKP_Silk_MA_Prediction_c(in, B, S, out, len, order);
  }
}

}  // namespace silk::codec_simd::SILK_LEVEL
