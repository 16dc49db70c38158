// The codec's two short-term prediction (FIR) filters, several outputs at a
// time: the input is laid out after the filter's history, and each pair of
// taps is one multiply-add of interleaved 16-bit samples for every output at
// once. The sums wrap modulo 2^32 exactly as the codec's sequential sums do;
// the subtraction (saturating for the analysis filter, wrapping for the MA
// prediction), rounding and 16-bit saturation follow the codec.
// Included by one file per instruction set.
#pragma once

#include <cstdint>
#include <cstring>
#include <immintrin.h>

#include "codec_simd/codec_kernels.hpp"
#include "codec_simd/fixed_point.hpp"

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

#if defined(__AVX2__)
using AnaVec = __m256i;
constexpr int kAnaStep = 16;
inline AnaVec ana_load(const std::int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline AnaVec ana_pair(std::int16_t first, std::int16_t second) {
  return _mm256_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint16_t>(first) |
                                                     (static_cast<std::uint32_t>(static_cast<std::uint16_t>(second)) << 16)));
}
#define ANA(op) _mm256_##op
#define ANA_BITS(op) _mm256_##op##_si256
inline void ana_store(SKP_int16* p, AnaVec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
#elif defined(__SSE4_1__)
using AnaVec = __m128i;
constexpr int kAnaStep = 8;
inline AnaVec ana_load(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline AnaVec ana_pair(std::int16_t first, std::int16_t second) {
  return _mm_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint16_t>(first) |
                                                  (static_cast<std::uint32_t>(static_cast<std::uint16_t>(second)) << 16)));
}
#define ANA(op) _mm_##op
#define ANA_BITS(op) _mm_##op##_si128
inline void ana_store(SKP_int16* p, AnaVec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
#endif

// The residual of one block of outputs, from 32-bit predictions and inputs in
// the same lane order.
template <bool kSaturating>
inline AnaVec ana_residual(AnaVec input, AnaVec prediction) {
  const AnaVec a = ANA(slli_epi32)(input, 12);
  const AnaVec d = ANA(sub_epi32)(a, prediction);
  if constexpr (!kSaturating) {
    return ANA(srai_epi32)(ANA(add_epi32)(ANA(srai_epi32)(d, 11), ANA(set1_epi32)(1)), 1);
  }
  const AnaVec overflow = ANA(srai_epi32)(ANA_BITS(and)(ANA_BITS(xor)(a, prediction), ANA_BITS(xor)(a, d)), 31);
  const AnaVec saturated = ANA_BITS(xor)(ANA(srai_epi32)(a, 31), ANA(set1_epi32)(INT32_MAX));
  const AnaVec r = ANA(blendv_epi8)(d, saturated, overflow);
  return ANA(srai_epi32)(ANA(add_epi32)(ANA(srai_epi32)(r, 11), ANA(set1_epi32)(1)), 1);
}

// kAnaStep outputs starting at input `k`.
template <bool kSaturating>
inline void analysis_block(const std::int16_t* samples, const SKP_int16* B, int order, int k, SKP_int16* out) {
  AnaVec low = ANA_BITS(setzero)();
  AnaVec high = ANA_BITS(setzero)();
  // Output k + n uses samples[k + n + t] with coefficient B[order - 1 - t].
  for (int t = 0; t < order; t += 2) {
    const AnaVec first = ana_load(samples + k + t);
    const AnaVec second = ana_load(samples + k + t + 1);
    const AnaVec taps = ana_pair(B[order - 1 - t], B[order - 2 - t]);
    low = ANA(add_epi32)(low, ANA(madd_epi16)(ANA(unpacklo_epi16)(first, second), taps));
    high = ANA(add_epi32)(high, ANA(madd_epi16)(ANA(unpackhi_epi16)(first, second), taps));
  }
  const AnaVec input = ana_load(samples + order + k);
  const AnaVec input_low = ANA(srai_epi32)(ANA(unpacklo_epi16)(input, input), 16);
  const AnaVec input_high = ANA(srai_epi32)(ANA(unpackhi_epi16)(input, input), 16);
  ana_store(out + k, ANA(packs_epi32)(ana_residual<kSaturating>(input_low, low),
                                      ana_residual<kSaturating>(input_high, high)));
}
#undef ANA
#undef ANA_BITS

inline void lpc_analysis_filter_blocks(const SKP_int16* in, const SKP_int16* B, SKP_int16* S, SKP_int16* out,
                                       int len, int order) {
  std::int16_t samples[kAnalysisMaxOrder + kAnalysisMaxLength + kAnaStep];
  for (int j = 0; j < order; ++j) samples[order - 1 - j] = S[j];
  if (len > 0) std::memcpy(samples + order, in, static_cast<std::size_t>(len) * sizeof(SKP_int16));
  int k = 0;
  for (; k + kAnaStep <= len; k += kAnaStep) analysis_block<true>(samples, B, order, k, out);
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

inline void ma_prediction_blocks(const SKP_int16* in, const SKP_int16* B, SKP_int32* S, SKP_int16* out, int len,
                                 int order) {
  const int head = order < len ? order : len;
  ma_prediction_head(in, B, S, out, head, order);
  if (head == len) return;
  // From output `order` on, every output depends on the input alone.
  std::int16_t samples[kAnalysisMaxOrder + kAnalysisMaxLength + kAnaStep];
  std::memset(samples, 0, static_cast<std::size_t>(order) * sizeof(std::int16_t));
  std::memcpy(samples + order, in, static_cast<std::size_t>(len) * sizeof(SKP_int16));
  int k = order;
  for (; k + kAnaStep <= len; k += kAnaStep) analysis_block<false>(samples, B, order, k, out);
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
    lpc_analysis_filter_blocks(in, B, S, out, len, Order);
  } else {
    SKP_Silk_LPC_analysis_filter_c(in, B, S, out, len, Order);
  }
}

void ma_prediction(const SKP_int16* in, const SKP_int16* B, SKP_int32* S, SKP_int16* out, const SKP_int32 len,
                     const SKP_int32 order) {
  if (order % 2 == 0 && order >= 2 && order <= kAnalysisMaxOrder && len >= 0 && len <= kAnalysisMaxLength) {
    ma_prediction_blocks(in, B, S, out, len, order);
  } else {
    SKP_Silk_MA_Prediction_c(in, B, S, out, len, order);
  }
}

}  // namespace silk::codec_simd::SILK_LEVEL
