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

#include "codec_simd/codec_kernels.hpp"
#include "codec_simd/fixed_point.hpp"
#include "codec_simd/int32_lanes.hpp"

namespace silk::codec_simd {
namespace {

constexpr int kFirTaps = RESAMPLER_DOWN_ORDER_FIR;  // 12
constexpr int kMaxFirPhases = 3;

// The FIR's 12 taps in steps of a vector: the last step is moved back to end
// at the last tap, and the lanes it shares with the step before get zero
// coefficients (with AVX2, eight taps and then the last four).
template <class Lanes>
struct FirSteps {
  static constexpr int kSteps = (kFirTaps + Lanes::kCount - 1) / Lanes::kCount;
  static constexpr int kTaps = kSteps * Lanes::kCount;

  // The first tap step `s` loads.
  static constexpr int offset(int s) {
    return s * Lanes::kCount < kFirTaps - Lanes::kCount ? s * Lanes::kCount : kFirTaps - Lanes::kCount;
  }
  // The taps in the order of the samples they multiply, laid out by step.
  static void spread(const std::int32_t taps[kFirTaps], std::int32_t* stepped) {
    for (int s = 0; s < kSteps; ++s) {
      for (int lane = 0; lane < Lanes::kCount; ++lane) {
        const int tap = offset(s) + lane;
        stepped[s * Lanes::kCount + lane] = tap >= s * Lanes::kCount ? taps[tap] : 0;
      }
    }
  }
};

// One phase: sample k and sample 11 - k under coefficient k (0 to 5);
// `coefs` holds the six, then two zeros.
template <class Lanes>
inline std::int32_t fir_symmetric(const std::int32_t* buf, const std::int32_t* coefs) {
  typename Lanes::Vec sum = Lanes::zero();
  for (int v = 0; v < 8; v += Lanes::kCount) {
    const typename Lanes::Vec mirrored = Lanes::reversed(Lanes::load(buf + kFirTaps - Lanes::kCount - v));
    const typename Lanes::Vec pairs = Lanes::add(Lanes::load(buf + v), mirrored);
    sum = Lanes::add(sum, Lanes::mul_w_b(pairs, Lanes::load(coefs + v)));
  }
  return Lanes::sum(sum);
}

template <class Lanes>
inline std::int32_t fir_taps(const std::int32_t* buf, const std::int32_t* stepped) {
  using Steps = FirSteps<Lanes>;
  typename Lanes::Vec sum = Lanes::zero();
  for (int s = 0; s < Steps::kSteps; ++s) {
    const typename Lanes::Vec samples = Lanes::load(buf + Steps::offset(s));
    sum = Lanes::add(sum, Lanes::mul_w_b(samples, Lanes::load(stepped + s * Lanes::kCount)));
  }
  return Lanes::sum(sum);
}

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

template <class Lanes>
inline SKP_int16* interpolate(SKP_int16* out, const std::int32_t* buf2, const SKP_int16* fir_coefs, int fracs,
                              std::int32_t max_index_Q16, std::int32_t index_increment_Q16) {
  if (fracs == 1) {
    alignas(32) std::int32_t coefs[8] = {};
    for (int k = 0; k < kFirTaps / 2; ++k) coefs[k] = fir_coefs[k];
    for (std::int32_t index_Q16 = 0; index_Q16 < max_index_Q16; index_Q16 += index_increment_Q16) {
      *out++ = fir_output(fir_symmetric<Lanes>(buf2 + (index_Q16 >> 16), coefs));
    }
    return out;
  }
  std::int32_t phases[kMaxFirPhases][kFirTaps];
  lay_out_phases(fir_coefs, fracs, phases);
  alignas(32) std::int32_t stepped[kMaxFirPhases][FirSteps<Lanes>::kTaps];
  for (int phase = 0; phase < fracs; ++phase) FirSteps<Lanes>::spread(phases[phase], stepped[phase]);
  for (std::int32_t index_Q16 = 0; index_Q16 < max_index_Q16; index_Q16 += index_increment_Q16) {
    const std::int32_t phase = mul_w_b(index_Q16 & 0xFFFF, fracs);
    *out++ = fir_output(fir_taps<Lanes>(buf2 + (index_Q16 >> 16), stepped[phase]));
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
template <class Lanes>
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
    out = interpolate<Lanes>(out, buf2, fir_coefs, S->FIR_Fracs, nSamplesIn << 16, index_increment_Q16);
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
  codec_simd::resampler_down_fir<Int32Lanes>(SS, out, in, inLen);
}

}  // namespace silk::codec_simd::SILK_LEVEL
