// The downsampler of the encoder's input (2:3, 1:2, 1:3 from 24 kHz, and the
// other ratios down to 1:6): the codec's optional 2x downsampler and
// second-order AR filter, then per output sample a 12-tap FIR on the filtered
// signal. The AR filter is the codec's with its states in registers; the FIR
// is done here in vector registers: each tap is the
// codec's (x * c) >> 16 taken exactly as two 32-bit products, and the taps
// are summed modulo 2^32 as the codec's sum is, so the order of the sum does
// not matter. With one phase the filter is symmetric and the codec adds the
// two samples under each coefficient first (wrapping), as here; with two or
// three phases each phase's 12 coefficients are laid out once per call in
// the order of the samples they multiply.
#pragma once

#include <cstdint>
#include <cstring>
#include <immintrin.h>

#include "codec_simd/codec_kernels.hpp"
#include "codec_simd/fixed_point.hpp"

namespace silk::codec_simd {
namespace {

constexpr int kFirTaps = RESAMPLER_DOWN_ORDER_FIR;  // 12
constexpr int kMaxFirPhases = 3;

// (b * c) >> 16 in each lane, c a 16-bit value, as the codec's SKP_SMULWB.
inline __m128i mul_w_b_x4(__m128i b, __m128i c) {
  const __m128i high = _mm_mullo_epi32(_mm_srai_epi32(b, 16), c);
  const __m128i low = _mm_srai_epi32(_mm_mullo_epi32(_mm_and_si128(b, _mm_set1_epi32(0xFFFF)), c), 16);
  return _mm_add_epi32(high, low);
}

inline std::int32_t sum_x4(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
  return _mm_cvtsi128_si32(v);
}

inline __m128i load_x4(const std::int32_t* values) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
}

#if defined(__AVX2__)
inline __m256i mul_w_b_x8(__m256i b, __m256i c) {
  const __m256i high = _mm256_mullo_epi32(_mm256_srai_epi32(b, 16), c);
  const __m256i low = _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_and_si256(b, _mm256_set1_epi32(0xFFFF)), c), 16);
  return _mm256_add_epi32(high, low);
}

inline __m128i fold_x8(__m256i v) {
  return _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

inline __m256i load_x8(const std::int32_t* values) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
}

// One phase: sample k and sample 11 - k under coefficient k (0 to 5);
// `coefs` holds the six, then two zeros.
inline std::int32_t fir_symmetric(const std::int32_t* buf, const std::int32_t* coefs) {
  const __m256i reversed = _mm256_permutevar8x32_epi32(load_x8(buf + 4), _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
  const __m256i pairs = _mm256_add_epi32(load_x8(buf), reversed);
  return sum_x4(fold_x8(mul_w_b_x8(pairs, load_x8(coefs))));
}

inline std::int32_t fir_taps(const std::int32_t* buf, const std::int32_t* coefs) {
  const __m128i head = fold_x8(mul_w_b_x8(load_x8(buf), load_x8(coefs)));
  return sum_x4(_mm_add_epi32(head, mul_w_b_x4(load_x4(buf + 8), load_x4(coefs + 8))));
}
#else
inline __m128i reverse_x4(__m128i v) { return _mm_shuffle_epi32(v, 0x1B); }

inline std::int32_t fir_symmetric(const std::int32_t* buf, const std::int32_t* coefs) {
  const __m128i outer = _mm_add_epi32(load_x4(buf), reverse_x4(load_x4(buf + 8)));
  const __m128i middle = load_x4(buf + 4);
  const __m128i inner = _mm_add_epi32(middle, reverse_x4(middle));  // only the first two lanes are taps
  return sum_x4(_mm_add_epi32(mul_w_b_x4(outer, load_x4(coefs)), mul_w_b_x4(inner, load_x4(coefs + 4))));
}

inline std::int32_t fir_taps(const std::int32_t* buf, const std::int32_t* coefs) {
  __m128i sum = mul_w_b_x4(load_x4(buf), load_x4(coefs));
  sum = _mm_add_epi32(sum, mul_w_b_x4(load_x4(buf + 4), load_x4(coefs + 4)));
  sum = _mm_add_epi32(sum, mul_w_b_x4(load_x4(buf + 8), load_x4(coefs + 8)));
  return sum_x4(sum);
}
#endif

inline SKP_int16 fir_output(std::int32_t res_Q6) { return static_cast<SKP_int16>(saturate16(rshift_round(res_Q6, 6))); }

// Each phase's coefficients in the order of the samples they multiply: the
// phase's own six, then the mirrored phase's six backwards.
inline void lay_out_phases(const SKP_int16* fir_coefs, int fracs, std::int32_t phases[kMaxFirPhases][kFirTaps]) {
  for (int phase = 0; phase < fracs; ++phase) {
    const SKP_int16* own = fir_coefs + kFirTaps / 2 * phase;
    const SKP_int16* mirrored = fir_coefs + kFirTaps / 2 * (fracs - 1 - phase);
    for (int k = 0; k < kFirTaps / 2; ++k) {
      phases[phase][k] = own[k];
      phases[phase][kFirTaps - 1 - k] = mirrored[k];
    }
  }
}

inline SKP_int16* interpolate(SKP_int16* out, const std::int32_t* buf2, const SKP_int16* fir_coefs, int fracs,
                              std::int32_t max_index_Q16, std::int32_t index_increment_Q16) {
  if (fracs == 1) {
    alignas(32) std::int32_t coefs[8] = {};
    for (int k = 0; k < kFirTaps / 2; ++k) coefs[k] = fir_coefs[k];
    for (std::int32_t index_Q16 = 0; index_Q16 < max_index_Q16; index_Q16 += index_increment_Q16) {
      *out++ = fir_output(fir_symmetric(buf2 + (index_Q16 >> 16), coefs));
    }
    return out;
  }
  alignas(32) std::int32_t phases[kMaxFirPhases][kFirTaps];
  lay_out_phases(fir_coefs, fracs, phases);
  for (std::int32_t index_Q16 = 0; index_Q16 < max_index_Q16; index_Q16 += index_increment_Q16) {
    const std::int32_t phase = mul_w_b(index_Q16 & 0xFFFF, fracs);
    *out++ = fir_output(fir_taps(buf2 + (index_Q16 >> 16), phases[phase]));
  }
  return out;
}

// The codec's second-order AR filter before the FIR
// (SKP_Silk_resampler_private_AR2), its states kept in registers rather
// than in memory the output might alias, each tap one exact (x * c) >> 16.
inline void ar2(SKP_int32* S, std::int32_t* out_Q8, const SKP_int16* in, const SKP_int16* A_Q14, SKP_int32 len) {
  std::int32_t s0 = S[0], s1 = S[1];
  for (SKP_int32 k = 0; k < len; ++k) {
    const std::int32_t out32 = s0 + (std::int32_t{in[k]} << 8);
    out_Q8[k] = out32;
    const auto scaled = static_cast<std::int32_t>(static_cast<std::uint32_t>(out32) << 2);
    s0 = s1 + mul_w_b(scaled, A_Q14[0]);
    s1 = mul_w_b(scaled, A_Q14[1]);
  }
  S[0] = s0;
  S[1] = s1;
}

// The codec's resampler_private_down_FIR with the interpolation above.
inline void resampler_down_fir(void* SS, SKP_int16 out[], const SKP_int16 in[], SKP_int32 inLen) {
  auto* S = static_cast<SKP_Silk_resampler_state_struct*>(SS);
  SKP_int16 buf1[RESAMPLER_MAX_BATCH_SIZE_IN / 2];
  std::int32_t buf2[RESAMPLER_MAX_BATCH_SIZE_IN + RESAMPLER_DOWN_ORDER_FIR];
  std::memcpy(buf2, S->sFIR, RESAMPLER_DOWN_ORDER_FIR * sizeof(SKP_int32));
  const SKP_int16* fir_coefs = &S->Coefs[2];
  const std::int32_t index_increment_Q16 = S->invRatio_Q16;
  SKP_int32 nSamplesIn;
  while (true) {
    nSamplesIn = inLen < S->batchSize ? inLen : S->batchSize;
    if (S->input2x == 1) {
      SKP_Silk_resampler_down2(S->sDown2, buf1, in, nSamplesIn);
      nSamplesIn >>= 1;
      ar2(S->sIIR, &buf2[RESAMPLER_DOWN_ORDER_FIR], buf1, S->Coefs, nSamplesIn);
    } else {
      ar2(S->sIIR, &buf2[RESAMPLER_DOWN_ORDER_FIR], in, S->Coefs, nSamplesIn);
    }
    out = interpolate(out, buf2, fir_coefs, S->FIR_Fracs, nSamplesIn << 16, index_increment_Q16);
    in += nSamplesIn << S->input2x;
    inLen -= nSamplesIn << S->input2x;
    if (inLen <= S->input2x) break;
    std::memcpy(buf2, &buf2[nSamplesIn], RESAMPLER_DOWN_ORDER_FIR * sizeof(SKP_int32));
  }
  std::memcpy(S->sFIR, &buf2[nSamplesIn], RESAMPLER_DOWN_ORDER_FIR * sizeof(SKP_int32));
}

}  // namespace
}  // namespace silk::codec_simd

namespace silk::codec_simd::SILK_LEVEL {

void resampler_down_fir(void* SS, SKP_int16 out[], const SKP_int16 in[], SKP_int32 inLen) {
  codec_simd::resampler_down_fir(SS, out, in, inLen);
}

}  // namespace silk::codec_simd::SILK_LEVEL
