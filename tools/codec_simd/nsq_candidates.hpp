// The residual and both quantization candidates of the four decision states
// for one sample, one state per 32-bit lane. The codec picks the levels with
// three branches per state (residual below -1536, above 512, in between) and
// orders them with a fourth; here every state computes all three forms and
// blends, so nothing depends on the data but the values. All sums wrap as the
// codec's do, so the order of additions may differ from its code.
//
// Built at every level (SSE4.1 and AVX2 both run the 128-bit form).
#pragma once

#include <cstdint>
#include <immintrin.h>

namespace silk::codec_simd {
namespace {

using Quad = __m128i;

// The lanes of each candidate rank (0: the better level, 1: the other),
// stored so that the scalar searches read one state's value directly.
struct CandidateLanes {
  alignas(16) std::int32_t q_Q10[4];
  alignas(16) std::int32_t rd_Q10[4];
  alignas(16) std::int32_t xq_Q14[4];
  alignas(16) std::int32_t lf_ar_Q12[4];
  alignas(16) std::int32_t ltp_shp_Q10[4];
  alignas(16) std::int32_t lpc_exc_Q16[4];
};

// The per-state inputs of one sample.
struct StateInputs {
  Quad n_ar_Q11;
  Quad lf_ar_Q12;
  Quad shape_Q10;  // the state's newest shaped sample
  Quad lpc_pred_Q10;
  Quad dither;  // 0 or -1
  Quad rd_Q10;
};

// The per-subframe constants, each broadcast.
struct CandidateSettings {
  Quad tilt_factor;    // low half of tilt_Q14, in the high half of each word
  Quad lf_low_factor;  // low half of lf_shp_Q14, likewise
  Quad lf_high_factor; // high half of lf_shp_Q14, in place
  Quad offset_Q10;
  Quad lambda_Q10;
  Quad rr_Q20;  // mul_b_b(offset, lambda)
  Quad rr_Q20_shifted; // rr_Q20 >> 9

  // The low 16 bits of `value` in the high half of every word.
  static Quad in_high_half(std::int32_t value) {
    return _mm_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << 16));
  }

  void prepare(int tilt_Q14, std::int32_t lf_shp_Q14, int offset, int lambda) {
    tilt_factor = in_high_half(tilt_Q14);
    lf_low_factor = in_high_half(lf_shp_Q14);
    lf_high_factor = _mm_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint32_t>(lf_shp_Q14) & 0xFFFF0000U));
    offset_Q10 = _mm_set1_epi32(offset);
    lambda_Q10 = _mm_set1_epi32(lambda);
    const std::int32_t rr = std::int32_t{static_cast<std::int16_t>(offset)} * static_cast<std::int16_t>(lambda);
    rr_Q20 = _mm_set1_epi32(rr);
    rr_Q20_shifted = _mm_set1_epi32(rr >> 9);
  }
};

// (a * c) >> 16 per lane, c a 16-bit value held in the high half of `factor`.
inline Quad quad_mul_w(Quad a, Quad factor) {
  const Quad even = _mm_srli_epi64(_mm_mul_epi32(a, factor), 32);
  const Quad odd = _mm_mul_epi32(_mm_srli_epi64(a, 32), factor);
  return _mm_blend_epi16(even, odd, 0xCC);
}

// The product of the low 16-bit halves, signed.
inline Quad quad_mul_b_b(Quad a, Quad b) {
  return _mm_mullo_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}

// -a where mask is all ones, a where it is zero.
inline Quad quad_negate_where(Quad a, Quad mask) { return _mm_sub_epi32(_mm_xor_si128(a, mask), mask); }

inline Quad quad_select(Quad if_zero, Quad if_set, Quad mask) { return _mm_blendv_epi8(if_zero, if_set, mask); }

inline void store_quad(std::int32_t* to, Quad v) { _mm_store_si128(reinterpret_cast<Quad*>(to), v); }

// The first lane holding the least (or, with `greatest`, the greatest) value,
// as a scan that replaces only on a strict improvement finds it.
template <bool greatest>
inline int first_lane_of_extreme(Quad v) {
  const auto pick = [](Quad a, Quad b) { return greatest ? _mm_max_epi32(a, b) : _mm_min_epi32(a, b); };
  Quad extreme = pick(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  extreme = pick(extreme, _mm_shuffle_epi32(extreme, _MM_SHUFFLE(1, 0, 3, 2)));
  return __builtin_ctz(static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, extreme)))));
}

// Both candidates of every state: ranks[0] the better, ranks[1] the other.
// ltp_terms_Q10 is (ltp_pred_Q14 - n_ltp_Q14) >> 4, ltp_pred_Q10 the rounded
// long-term prediction.
inline void choose_levels_in_lanes(const StateInputs& in, const CandidateSettings& c, std::int32_t x_Q10,
                                   std::int32_t ltp_terms_Q10, std::int32_t ltp_pred_Q10, CandidateLanes ranks[2]) {
  const Quad n_ar_Q10 = _mm_add_epi32(_mm_srai_epi32(in.n_ar_Q11, 1), quad_mul_w(in.lf_ar_Q12, c.tilt_factor));
  const Quad n_lf_Q10 = _mm_add_epi32(_mm_slli_epi32(quad_mul_w(in.shape_Q10, c.lf_low_factor), 2),
                                      quad_mul_w(in.lf_ar_Q12, c.lf_high_factor));
  const Quad prediction =
      _mm_sub_epi32(_mm_add_epi32(_mm_set1_epi32(ltp_terms_Q10), in.lpc_pred_Q10), _mm_add_epi32(n_ar_Q10, n_lf_Q10));
  Quad r_Q10 = quad_negate_where(_mm_sub_epi32(_mm_set1_epi32(x_Q10), prediction), in.dither);
  r_Q10 = _mm_sub_epi32(r_Q10, c.offset_Q10);
  r_Q10 = _mm_min_epi32(_mm_max_epi32(r_Q10, _mm_set1_epi32(-(64 << 10))), _mm_set1_epi32(64 << 10));

  // Outside [-1536, 512]: the nearest level and the one towards zero.
  const Quad below = _mm_cmplt_epi32(r_Q10, _mm_set1_epi32(-1536));
  const Quad above = _mm_cmpgt_epi32(r_Q10, _mm_set1_epi32(512));
  const Quad q_near = _mm_slli_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(r_Q10, 9), _mm_set1_epi32(1)), 1), 10);
  const Quad rest = _mm_sub_epi32(r_Q10, q_near);
  const Quad rd_near = _mm_srai_epi32(
      _mm_add_epi32(_mm_mullo_epi32(quad_negate_where(_mm_add_epi32(q_near, c.offset_Q10), below), c.lambda_Q10),
                    quad_mul_b_b(rest, rest)),
      10);
  const Quad rd_far = _mm_add_epi32(_mm_sub_epi32(_mm_add_epi32(rd_near, _mm_set1_epi32(1024)), c.lambda_Q10),
                                    quad_negate_where(_mm_slli_epi32(rest, 1), below));
  const Quad q_far =
      _mm_add_epi32(_mm_sub_epi32(q_near, _mm_set1_epi32(1024)), _mm_and_si128(below, _mm_set1_epi32(2048)));

  // Within: the levels -1024 and 0.
  const Quad rd_zero = _mm_srai_epi32(_mm_add_epi32(c.rr_Q20, quad_mul_b_b(r_Q10, r_Q10)), 10);
  const Quad rd_minus = _mm_add_epi32(
      _mm_add_epi32(rd_zero, _mm_set1_epi32(1024)),
      _mm_sub_epi32(_mm_add_epi32(c.lambda_Q10, _mm_slli_epi32(r_Q10, 1)), c.rr_Q20_shifted));

  const Quad outside = _mm_or_si128(below, above);
  const Quad q1 = quad_select(_mm_set1_epi32(-1024), q_near, outside);
  const Quad q2 = quad_select(_mm_setzero_si128(), q_far, outside);
  const Quad rd1 = quad_select(rd_minus, rd_near, outside);
  const Quad rd2 = quad_select(rd_zero, rd_far, outside);

  const Quad first_better = _mm_cmplt_epi32(rd1, rd2);
  const Quad q[2] = {quad_select(q2, q1, first_better), quad_select(q1, q2, first_better)};
  const Quad rd[2] = {quad_select(rd2, rd1, first_better), quad_select(rd1, rd2, first_better)};
  const Quad ltp_pred = _mm_set1_epi32(ltp_pred_Q10);
  for (int rank = 0; rank < 2; ++rank) {
    CandidateLanes& out = ranks[rank];
    const Quad exc_Q10 = quad_negate_where(_mm_add_epi32(c.offset_Q10, q[rank]), in.dither);
    const Quad lpc_exc_Q10 = _mm_add_epi32(exc_Q10, ltp_pred);
    const Quad xq_Q10 = _mm_add_epi32(lpc_exc_Q10, in.lpc_pred_Q10);
    const Quad lf_ar_shp_Q10 = _mm_sub_epi32(xq_Q10, n_ar_Q10);
    store_quad(out.q_Q10, q[rank]);
    store_quad(out.rd_Q10, _mm_add_epi32(in.rd_Q10, rd[rank]));
    store_quad(out.xq_Q14, _mm_slli_epi32(xq_Q10, 4));
    store_quad(out.lf_ar_Q12, _mm_slli_epi32(lf_ar_shp_Q10, 2));
    store_quad(out.ltp_shp_Q10, _mm_sub_epi32(lf_ar_shp_Q10, n_lf_Q10));
    store_quad(out.lpc_exc_Q16, _mm_slli_epi32(lpc_exc_Q10, 6));
  }
}

}  // namespace
}  // namespace silk::codec_simd
