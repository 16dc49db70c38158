// LPC coefficients to NLSFs: the roots of the filter's even and odd
// polynomials in cos(f), searched on the codec's grid of 129 cosines and
// refined by three bisections and an interpolation. Most of the time goes
// into evaluating the polynomials on the grid, one point after the other and
// each a chain of dependent multiplies. Here both polynomials are evaluated
// on the whole grid at once, several points a register (each step the
// codec's SKP_SMLAWW, exactly, wrapping as it does), whenever the
// polynomials are (re)built; the search then reads the values it needs. The
// bisections' points are off the grid and stay scalar, and the search,
// its interpolation, the retries with bandwidth expansion and the fallback to
// a white spectrum are the codec's, step for step. Included by one file per
// instruction set.
#pragma once

#include <cstdint>
#include <immintrin.h>

#include "codec_simd/codec_kernels.hpp"

namespace silk::codec_simd {
namespace {

constexpr int kGridPoints = LSF_COS_TAB_SZ_FIX + 1;  // 129
constexpr int kGridPadded = 136;                     // a whole number of registers
constexpr int kMaxHalfOrder = SKP_Silk_MAX_ORDER_LPC / 2;

// The codec's SKP_SMLAWW(a, b, c): a + (b * c) >> 16 in its two parts.
inline std::int32_t mla_w_w(std::int32_t a, std::int32_t b, std::int32_t c) {
  const auto low = static_cast<std::int32_t>((std::int64_t{b} * static_cast<std::int16_t>(c)) >> 16);
  const std::int32_t rounded = ((c >> 15) + 1) >> 1;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(low) +
                                   static_cast<std::uint32_t>(b) * static_cast<std::uint32_t>(rounded));
}

inline std::int32_t eval_poly(const std::int32_t* p, std::int32_t x, int dd) {
  std::int32_t y = p[dd];
  const std::int32_t x_Q16 = x << 4;
  for (int n = dd - 1; n >= 0; --n) y = mla_w_w(p[n], y, x_Q16);
  return y;
}

// The grid's cosines, padded with the last one.
struct CosineGrid {
  alignas(32) std::int32_t x_Q16[kGridPadded];
  CosineGrid() {
    for (int k = 0; k < kGridPadded; ++k) {
      x_Q16[k] = SKP_Silk_LSFCosTab_FIX_Q12[k < kGridPoints ? k : kGridPoints - 1] << 4;
    }
  }
};

inline const CosineGrid& cosine_grid() {
  static const CosineGrid grid;
  return grid;
}

#if defined(__AVX2__)
using Lanes = __m256i;
constexpr int kLanes = 8;
inline Lanes load(const std::int32_t* v) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(v)); }
inline void store(std::int32_t* to, Lanes v) { _mm256_store_si256(reinterpret_cast<__m256i*>(to), v); }
inline Lanes broadcast(std::int32_t v) { return _mm256_set1_epi32(v); }
inline Lanes add(Lanes a, Lanes b) { return _mm256_add_epi32(a, b); }
inline Lanes mul(Lanes a, Lanes b) { return _mm256_mullo_epi32(a, b); }
inline Lanes shift_right(Lanes a, int n) { return _mm256_srai_epi32(a, n); }
inline Lanes shift_left(Lanes a, int n) { return _mm256_slli_epi32(a, n); }
inline Lanes low_half(Lanes a) { return _mm256_and_si256(a, _mm256_set1_epi32(0xFFFF)); }
#else
using Lanes = __m128i;
constexpr int kLanes = 4;
inline Lanes load(const std::int32_t* v) { return _mm_load_si128(reinterpret_cast<const __m128i*>(v)); }
inline void store(std::int32_t* to, Lanes v) { _mm_store_si128(reinterpret_cast<__m128i*>(to), v); }
inline Lanes broadcast(std::int32_t v) { return _mm_set1_epi32(v); }
inline Lanes add(Lanes a, Lanes b) { return _mm_add_epi32(a, b); }
inline Lanes mul(Lanes a, Lanes b) { return _mm_mullo_epi32(a, b); }
inline Lanes shift_right(Lanes a, int n) { return _mm_srai_epi32(a, n); }
inline Lanes shift_left(Lanes a, int n) { return _mm_slli_epi32(a, n); }
inline Lanes low_half(Lanes a) { return _mm_and_si128(a, _mm_set1_epi32(0xFFFF)); }
#endif

// Both polynomials at every grid point. The 16-bit half of x multiplies the
// two halves of y separately so that no product leaves 32 bits.
inline void eval_on_grid(const std::int32_t* P, const std::int32_t* Q, int dd, std::int32_t* yP, std::int32_t* yQ) {
  const CosineGrid& grid = cosine_grid();
  for (int k = 0; k < kGridPadded; k += kLanes) {
    const Lanes x = load(grid.x_Q16 + k);
    const Lanes x_low = shift_right(shift_left(x, 16), 16);
    const Lanes x_rounded = shift_right(add(shift_right(x, 15), broadcast(1)), 1);
    Lanes p = broadcast(P[dd]), q = broadcast(Q[dd]);
    for (int n = dd - 1; n >= 0; --n) {
      const Lanes p_part = add(mul(shift_right(p, 16), x_low), shift_right(mul(low_half(p), x_low), 16));
      const Lanes q_part = add(mul(shift_right(q, 16), x_low), shift_right(mul(low_half(q), x_low), 16));
      p = add(add(broadcast(P[n]), p_part), mul(p, x_rounded));
      q = add(add(broadcast(Q[n]), q_part), mul(q, x_rounded));
    }
    store(yP + k, p);
    store(yQ + k, q);
  }
}

inline void trans_poly(std::int32_t* p, int dd) {
  for (int k = 2; k <= dd; ++k) {
    for (int n = dd; n > k; --n) p[n - 2] -= p[n];
    p[k - 2] -= static_cast<std::int32_t>(static_cast<std::uint32_t>(p[k]) << 1);
  }
}

inline void a2nlsf_init(const std::int32_t* a_Q16, std::int32_t* P, std::int32_t* Q, int dd) {
  P[dd] = 1 << 16;
  Q[dd] = 1 << 16;
  for (int k = 0; k < dd; ++k) {
    P[k] = -a_Q16[dd - k - 1] - a_Q16[dd + k];
    Q[k] = -a_Q16[dd - k - 1] + a_Q16[dd + k];
  }
  for (int k = dd; k > 0; --k) {
    P[k - 1] -= P[k];
    Q[k - 1] += Q[k];
  }
  trans_poly(P, dd);
  trans_poly(Q, dd);
}

inline bool crossing(std::int32_t y0, std::int32_t y1) { return (y0 <= 0 && y1 >= 0) || (y0 >= 0 && y1 <= 0); }

// Where between two grid points the root lies, in 1/256 of a step from the
// upper one (negative): three bisections, then a linear interpolation.
inline int refine_root(const std::int32_t* p, int dd, std::int32_t xlo, std::int32_t ylo, std::int32_t xhi,
                       std::int32_t yhi) {
  constexpr int kBisections = 3;
  int ffrac = -256;
  for (int m = 0; m < kBisections; ++m) {
    const std::int32_t xmid = ((xlo + xhi) >> 1) + ((xlo + xhi) & 1);
    const std::int32_t ymid = eval_poly(p, xmid, dd);
    if (crossing(ylo, ymid)) {
      xhi = xmid;
      yhi = ymid;
    } else {
      xlo = xmid;
      ylo = ymid;
      ffrac += 128 >> m;
    }
  }
  if ((ylo < 0 ? -ylo : ylo) < 65536) {
    const std::int32_t den = ylo - yhi;
    const auto scaled = static_cast<std::int32_t>(static_cast<std::uint32_t>(ylo) << (8 - kBisections));
    if (den != 0) ffrac += (scaled + (den >> 1)) / den;
  } else {
    ffrac += ylo / ((ylo - yhi) >> (8 - kBisections));
  }
  return ffrac;
}

inline void a2nlsf(SKP_int* NLSF, SKP_int32* a_Q16, const SKP_int d) {
  constexpr int kMaxIterations = 30;
  const int dd = d >> 1;
  std::int32_t PQ[2][kMaxHalfOrder + 1];
  alignas(32) std::int32_t grid_values[2][kGridPadded];
  const SKP_int* cos_Q12 = SKP_Silk_LSFCosTab_FIX_Q12;

  int poly = 0, root_ix = 0, k = 1, expansions = 0;
  std::int32_t xlo = 0, ylo = 0;
  // The polynomials of the current coefficients and the first root, which
  // may be at zero frequency.
  const auto start = [&] {
    a2nlsf_init(a_Q16, PQ[0], PQ[1], dd);
    eval_on_grid(PQ[0], PQ[1], dd, grid_values[0], grid_values[1]);
    xlo = cos_Q12[0];
    ylo = grid_values[0][0];
    if (ylo < 0) {
      NLSF[0] = 0;
      poly = 1;
      ylo = grid_values[1][0];
      root_ix = 1;
    } else {
      poly = 0;
      root_ix = 0;
    }
    k = 1;
  };
  start();
  while (true) {
    const std::int32_t xhi = cos_Q12[k];
    const std::int32_t yhi = grid_values[poly][k];
    if (crossing(ylo, yhi)) {
      const int ffrac = refine_root(PQ[poly], dd, xlo, ylo, xhi, yhi);
      const std::int32_t nlsf = (k << 8) + ffrac;
      NLSF[root_ix] = nlsf < SKP_int16_MAX ? nlsf : SKP_int16_MAX;
      ++root_ix;
      if (root_ix >= d) break;
      poly = root_ix & 1;
      xlo = cos_Q12[k - 1];
      ylo = (1 - (root_ix & 2)) << 12;
    } else {
      ++k;
      xlo = xhi;
      ylo = yhi;
      if (k > LSF_COS_TAB_SZ_FIX) {
        ++expansions;
        if (expansions > kMaxIterations) {
          NLSF[0] = (1 << 15) / (d + 1);
          for (k = 1; k < d; ++k) NLSF[k] = static_cast<SKP_int16>(k + 1) * static_cast<SKP_int16>(NLSF[0]);
          return;
        }
        const auto step = static_cast<SKP_int16>(expansions);
        SKP_Silk_bwexpander_32(a_Q16, d, 65536 - static_cast<SKP_int16>(10 + step) * step);
        start();
      }
    }
  }
}

}  // namespace
}  // namespace silk::codec_simd
