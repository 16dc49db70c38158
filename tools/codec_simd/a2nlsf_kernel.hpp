// LPC coefficients to NLSFs: the roots of the filter's even and odd
// polynomials in cos(f), searched on the codec's grid of 129 cosines and
// refined by three bisections and an interpolation. Most of the time goes
// into evaluating the polynomials on the grid, one point after the other and
// each a chain of dependent multiplies. Here both polynomials are evaluated
// on the whole grid at once, several points a register (each step the
// codec's SKP_SMLAWW, exactly, wrapping as it does), whenever the
// polynomials are (re)built, and the search jumps from one sign change to
// the next. The bisections' points are evaluated at once too (see
// refine_root); the interpolation, the retries with bandwidth expansion and
// the fallback to a white spectrum are the codec's, step for step.
#pragma once

#include <cstdint>

#include "codec_simd/codec_kernels.hpp"
#include "codec_simd/int32_lanes.hpp"

namespace silk::codec_simd {
namespace {

constexpr int kGridPoints = LSF_COS_TAB_SZ_FIX + 1;  // 129
constexpr int kGridPadded = 136;                     // a whole number of registers
constexpr int kMaxHalfOrder = SKP_Silk_MAX_ORDER_LPC / 2;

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

using L = Int32Lanes;

// The polynomial at a register of points, each step the codec's SKP_SMLAWW:
// y * (x's low 16 bits) >> 16 in the codec's two-part form, plus y times x's
// rounded high half.
inline L::Vec eval_lanes(const std::int32_t* p, int dd, L::Vec x_Q16) {
  const L::Vec x_low = L::shift_right(L::shift_left(x_Q16, 16), 16);
  const L::Vec x_rounded = L::shift_right(L::add(L::shift_right(x_Q16, 15), L::broadcast(1)), 1);
  L::Vec y = L::broadcast(p[dd]);
  for (int n = dd - 1; n >= 0; --n) {
    y = L::add(L::add(L::broadcast(p[n]), L::mul_w_b(y, x_low)), L::mul(y, x_rounded));
  }
  return y;
}

// Both polynomials at every grid point.
inline void eval_on_grid(const std::int32_t* P, const std::int32_t* Q, int dd, std::int32_t* yP, std::int32_t* yQ) {
  const CosineGrid& grid = cosine_grid();
  for (int k = 0; k < kGridPadded; k += L::kCount) {
    const L::Vec x = L::load(grid.x_Q16 + k);
    L::store(yP + k, eval_lanes(P, dd, x));
    L::store(yQ + k, eval_lanes(Q, dd, x));
  }
}

// The grid steps whose two ends the codec counts as a sign change (one end
// zero, or one below zero and the other above): bit j - 1 for the step from
// point j - 1 to point j, j from 1 to 128.
struct SignChanges {
  std::uint64_t bits[2] = {0, 0};

  // The first point j >= `from` where a step ends in a sign change, or 129.
  int next(int from) const {
    for (int word = (from - 1) >> 6; word < 2; ++word) {
      const int first_bit = word == (from - 1) >> 6 ? (from - 1) & 63 : 0;
      const std::uint64_t left = bits[word] & (~std::uint64_t{0} << first_bit);
      if (left != 0) return (word << 6) + __builtin_ctzll(left) + 1;
    }
    return kGridPoints;
  }
};

inline SignChanges sign_changes(const std::int32_t* y) {
  SignChanges changes;
  const L::Vec zero = L::zero();
  for (int j = 1; j < kGridPoints; j += L::kCount) {
    const L::Vec lo = L::load(y + j - 1), hi = L::load(y + j);
    // Neither (lo <= 0 and hi >= 0) nor (lo >= 0 and hi <= 0).
    const L::Vec none = L::both(L::either(L::greater(lo, zero), L::greater(zero, hi)),
                                L::either(L::greater(zero, lo), L::greater(hi, zero)));
    const std::uint64_t steps = ~L::mask_bits(none) & ((1u << L::kCount) - 1);
    changes.bits[(j - 1) >> 6] |= steps << ((j - 1) & 63);
  }
  return changes;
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
// upper one (negative): three bisections, then a linear interpolation. The
// bisections' points depend on the signs found on the way, but there are
// only seven they can be (a tree: the midpoint, then the midpoint of either
// half, and so on); all seven are evaluated at once, then the codec's path
// is walked down the tree.
inline int refine_root(const std::int32_t* p, int dd, std::int32_t xlo, std::int32_t ylo, std::int32_t xhi,
                       std::int32_t yhi) {
  constexpr int kBisections = 3;
  constexpr int kNodes = (1 << kBisections) - 1;
  alignas(32) std::int32_t x_Q16[8], y[8];
  std::int32_t lo[kNodes], hi[kNodes], x[kNodes];
  lo[0] = xlo;
  hi[0] = xhi;
  for (int n = 0; n < kNodes; ++n) {
    x[n] = ((lo[n] + hi[n]) >> 1) + ((lo[n] + hi[n]) & 1);
    x_Q16[n] = x[n] << 4;
    if (2 * n + 2 < kNodes) {
      lo[2 * n + 1] = lo[n];
      hi[2 * n + 1] = x[n];
      lo[2 * n + 2] = x[n];
      hi[2 * n + 2] = hi[n];
    }
  }
  x_Q16[kNodes] = x_Q16[0];
  for (int n = 0; n < 8; n += L::kCount) L::store(y + n, eval_lanes(p, dd, L::load(x_Q16 + n)));
  int ffrac = -256;
  for (int m = 0, n = 0; m < kBisections; ++m) {
    if (crossing(ylo, y[n])) {
      yhi = y[n];
      n = 2 * n + 1;
    } else {
      ylo = y[n];
      ffrac += 128 >> m;
      n = 2 * n + 2;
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
  SignChanges changes[2];
  const SKP_int* cos_Q12 = SKP_Silk_LSFCosTab_FIX_Q12;

  int poly = 0, root_ix = 0, k = 1, expansions = 0;
  std::int32_t xlo = 0, ylo = 0;
  // The polynomials of the current coefficients and the first root, which
  // may be at zero frequency.
  const auto start = [&] {
    a2nlsf_init(a_Q16, PQ[0], PQ[1], dd);
    eval_on_grid(PQ[0], PQ[1], dd, grid_values[0], grid_values[1]);
    changes[0] = sign_changes(grid_values[0]);
    changes[1] = sign_changes(grid_values[1]);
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
    const std::int32_t yhi = grid_values[poly][k];
    if (crossing(ylo, yhi)) {
      const int ffrac = refine_root(PQ[poly], dd, xlo, ylo, cos_Q12[k], yhi);
      const std::int32_t nlsf = (k << 8) + ffrac;
      NLSF[root_ix] = nlsf < SKP_int16_MAX ? nlsf : SKP_int16_MAX;
      ++root_ix;
      if (root_ix >= d) break;
      poly = root_ix & 1;
      xlo = cos_Q12[k - 1];
      ylo = (1 - (root_ix & 2)) << 12;
    } else {
      // The codec steps up a point at a time, the lower end of each step
      // the upper end of the last, until the polynomial changes sign.
      k = changes[poly].next(k + 1);
      if (k <= LSF_COS_TAB_SZ_FIX) {
        xlo = cos_Q12[k - 1];
        ylo = grid_values[poly][k - 1];
      } else {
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

namespace silk::codec_simd::SILK_LEVEL {

void a2nlsf(SKP_int* NLSF, SKP_int32* a_Q16, const SKP_int d) { codec_simd::a2nlsf(NLSF, a_Q16, d); }

}  // namespace silk::codec_simd::SILK_LEVEL
