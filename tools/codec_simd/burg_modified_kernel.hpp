// Burg's analysis of the encoder's LPC step, with its correlations in vector
// lanes: the lag products that start the correlation rows, and per order the
// updates of both rows, of C * Af and of C * flipud(Af), which are the same
// per-term arithmetic as the codec's (each term rounded alone, then summed:
// integer sums modulo 2^32 or in 64 bits do not depend on their order). Each
// subframe is held widened to 32 bits, forwards and backwards and padded with
// zeros, so that a lane past the end of a loop multiplies by zero and leaves
// its sum as it was: the loops run whole vectors without masks. The
// reflection coefficients and the rest stay the codec's scalar code. Both of
// the codec's branches are here: the one for loud input, and the one for
// quiet input (a shift of -2 or less) where the codec multiplies in full and
// keeps 17 bits of the coefficients; the encoder's LPC input is scaled to
// unit gain, so that is where most calls land.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec_simd/codec_kernels.hpp"
#include "codec_simd/int32_lanes.hpp"

namespace silk::codec_simd {
namespace {

namespace burg {

constexpr int kQa = 25;
constexpr int kHeadRoomBits = 2;
constexpr int kMinRshifts = -16;
constexpr int kMaxRshifts = 32 - kQa;
constexpr int kMaxFrame = 544;  // subframe length * subframes, as the codec asserts
constexpr int kPad = 16;        // zeros after each subframe, at least one vector
constexpr int kRow = SKP_Silk_MAX_ORDER_LPC + kPad;
constexpr int kFront = 8;  // zeros before a row, at least a vector less one lane

using L = Int32Lanes;

constexpr int whole_vectors(int count) { return (count + L::kCount - 1) & -L::kCount; }

// The codec's scaling of the energy: C0 and its shift.
inline void scaled_energy(std::int32_t& C0, int& rshifts, const SKP_int16* x, int length) {
  SKP_Silk_sum_sqr_shift(&C0, &rshifts, x, length);
  if (rshifts > kMaxRshifts) {
    C0 = static_cast<std::int32_t>(static_cast<std::uint32_t>(C0) << (rshifts - kMaxRshifts));
    rshifts = kMaxRshifts;
  } else {
    const int lz = SKP_Silk_CLZ32(C0) - 1;
    int extra = kHeadRoomBits - lz;
    if (extra > 0) {
      extra = extra < kMaxRshifts - rshifts ? extra : kMaxRshifts - rshifts;
      C0 >>= extra;
    } else {
      extra = extra > kMinRshifts - rshifts ? extra : kMinRshifts - rshifts;
      C0 = static_cast<std::int32_t>(static_cast<std::uint32_t>(C0) << -extra);
    }
    rshifts += extra;
  }
}

// sum x[i] * x[i + lag] over the subframe: every product exact in 32 bits
// (at most 2^30), summed in 64 bits, or modulo 2^32 when `wide` is false.
inline std::int64_t lag_product(const std::int32_t* forward, int length, int lag, bool wide) {
  const int count = whole_vectors(length - lag);
  if (wide) {
    L::Wide sums = L::wide_zero();
    for (int i = 0; i < count; i += L::kCount) {
      sums = L::add_wide(sums, L::mul(L::load(forward + i), L::load(forward + i + lag)));
    }
    return L::sum_wide(sums);
  }
  L::Vec sums = L::zero();
  for (int i = 0; i < count; i += L::kCount) {
    sums = L::add(sums, L::mul(L::load(forward + i), L::load(forward + i + lag)));
  }
  return L::sum(sums);
}

struct Subframe {
  const std::int32_t* forward;   // x[0 .. length), then zeros
  const std::int32_t* backward;  // x[length - 1] down to x[0], then zeros
};

// Quiet input (rshifts <= -2) rounds the coefficients to Q17 and grows C * Af
// by (t * (x << s)) >> 16 in the codec's two-part form (the low 16 bits of
// the shifted sample, then its rounded high half).
inline L::Vec rounded_q17(L::Vec a_QA) {
  return L::shift_right(L::add(L::shift_right(a_QA, kQa - 17 - 1), L::broadcast(1)), 1);
}
inline L::Vec mul_w_w(L::Vec b, L::Vec c) {
  const L::Vec low = L::shift_right(L::shift_left(c, 16), 16);
  const L::Vec high_rounded = L::shift_right(L::add(L::shift_right(c, 15), L::broadcast(1)), 1);
  return L::add(L::mul_w_b(b, low), L::mul(b, high_rounded));
}

// One order's updates of both correlation rows, C * Af and C * Ab for one
// subframe, in the codec's two branches: loud input (rshifts > -2) takes
// (a * b) >> 16 products of the samples shifted up by 16 - rshifts, quiet
// input full 32-bit products that wrap, with the coefficients rounded to Q17.
template <bool kQuiet>
inline void update_order(const Subframe& sub, int length, int n, int rshifts, std::int32_t* C_first_row,
                         std::int32_t* C_last_row, const std::int32_t* Af_QA, std::int32_t* CAf,
                         std::int32_t* CAb) {
  const auto product = [](L::Vec a, L::Vec b) { return kQuiet ? L::mul(a, b) : L::mul_w_b(a, b); };
  const int x_shift = kQuiet ? -rshifts : 16 - rshifts;
  const std::int32_t x_first = sub.forward[n];
  const std::int32_t x_last = sub.forward[length - n - 1];
  const L::Vec x1 = L::broadcast(-static_cast<std::int32_t>(static_cast<std::uint32_t>(x_first) << x_shift));
  const L::Vec x2 = L::broadcast(-static_cast<std::int32_t>(static_cast<std::uint32_t>(x_last) << x_shift));
  const std::int32_t* before = sub.backward + length - n;  // x[n - k - 1] at k
  const std::int32_t* after = sub.forward + length - n;    // x[length - n + k] at k
  L::Vec sum1 = L::zero();
  L::Vec sum2 = L::zero();
  for (int k = 0; k < whole_vectors(n); k += L::kCount) {
    const L::Vec back = L::load(before + k);
    const L::Vec fore = L::load(after + k);
    L::store(C_first_row + k, L::add(L::load(C_first_row + k), product(x1, back)));
    L::store(C_last_row + k, L::add(L::load(C_last_row + k), product(x2, fore)));
    const L::Vec a = kQuiet ? rounded_q17(L::load(Af_QA + k)) : L::load(Af_QA + k);
    sum1 = L::add(sum1, product(a, back));
    sum2 = L::add(sum2, product(a, fore));
  }
  std::int32_t tmp1, tmp2;
  if constexpr (kQuiet) {
    tmp1 = -((x_first << 17) + L::sum(sum1));
    tmp2 = -((x_last << 17) + L::sum(sum2));
  } else {
    tmp1 = (x_first << (kQa - 16)) + L::sum(sum1);
    tmp2 = (x_last << (kQa - 16)) + L::sum(sum2);
    tmp1 = static_cast<std::int32_t>(static_cast<std::uint32_t>(-tmp1) << (32 - kQa - rshifts));
    tmp2 = static_cast<std::int32_t>(static_cast<std::uint32_t>(-tmp2) << (32 - kQa - rshifts));
  }
  const L::Vec t1 = L::broadcast(tmp1);
  const L::Vec t2 = L::broadcast(tmp2);
  const int shift = -rshifts - 1;
  const auto grown = [&](L::Vec t, const std::int32_t* x) {
    return kQuiet ? mul_w_w(t, L::shift_left(L::load(x), shift)) : L::mul_w_b(t, L::load(x));
  };
  const std::int32_t* at_n = sub.backward + length - 1 - n;   // x[n - k] at k
  const std::int32_t* at_end = sub.forward + length - n - 1;  // x[length - n + k - 1] at k
  for (int k = 0; k < whole_vectors(n + 1); k += L::kCount) {
    L::store(CAf + k, L::add(L::load(CAf + k), grown(t1, at_n + k)));
    L::store(CAb + k, L::add(L::load(CAb + k), grown(t2, at_end + k)));
  }
}

// A row of the analysis: up to the highest order and a vector past it, after
// a vector of zeros, so that a reversed load that starts before the row's
// first value reads zeros.
struct Row {
  std::int32_t storage[kFront + kRow] = {};
  std::int32_t* values() { return storage + kFront; }
};

// The reflection coefficient of order n from the codec's four sums, and the
// updates of Af, C * Af and C * Ab it makes; false where the codec gives up
// (negative energy or a ratio of one or more). Each coefficient is
// normalised as the codec does (one count of leading zeros each), and the
// sums' terms, (row * normalised) >> 32 shifted back, are added in lanes: a
// lane past the order has a coefficient of zero and adds nothing. The
// updates read old values only, as the codec's in-place pairs do, so they
// run from copies; lanes past the order read the zeros before the row.
inline bool reflect(int n, int D, std::int32_t* C_first_row, std::int32_t* C_last_row, std::int32_t* Af_QA,
                    std::int32_t* CAf, std::int32_t* CAb) {
  std::int32_t normalised[kRow] = {};
  std::int32_t scale[kRow] = {};
  for (int k = 0; k < n; k++) {
    const SKP_int32 Atmp_QA = Af_QA[k];
    int lz = SKP_Silk_CLZ32(SKP_abs(Atmp_QA)) - 1;
    lz = SKP_min(32 - kQa, lz);
    // A shift by -1 (only for a coefficient of -2^31) shifts by 31 on x86, as the codec's does.
    normalised[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(Atmp_QA) << (lz & 31));
    scale[k] = static_cast<std::int32_t>(1U << (32 - kQa - lz));
  }
  L::Vec sum_last = L::zero(), sum_first = L::zero(), sum_num = L::zero(), sum_nrg = L::zero();
  const auto term = [](L::Vec row, L::Vec a, L::Vec m) { return L::mul(L::mul_high(row, a), m); };
  for (int k = 0; k < whole_vectors(n); k += L::kCount) {
    const L::Vec a = L::load(normalised + k);
    const L::Vec m = L::load(scale + k);
    sum_last = L::add(sum_last, term(L::reversed(L::load(C_last_row + n - k - L::kCount)), a, m));
    sum_first = L::add(sum_first, term(L::reversed(L::load(C_first_row + n - k - L::kCount)), a, m));
    sum_num = L::add(sum_num, term(L::reversed(L::load(CAb + n - k - L::kCount + 1)), a, m));
    sum_nrg = L::add(sum_nrg, term(L::add(L::load(CAb + k + 1), L::load(CAf + k + 1)), a, m));
  }
  const SKP_int32 tmp1 = C_first_row[n] + L::sum(sum_last);
  const SKP_int32 tmp2 = C_last_row[n] + L::sum(sum_first);
  SKP_int32 num = L::sum(sum_num);
  const SKP_int32 nrg = SKP_ADD32(CAb[0], CAf[0]) + L::sum(sum_nrg);
  CAf[n + 1] = tmp1;
  CAb[n + 1] = tmp2;
  num = SKP_ADD32(num, tmp2);
  num = SKP_LSHIFT32(-num, 1);

  if (!(SKP_abs(num) < nrg)) {
    std::memset(&Af_QA[n], 0, static_cast<std::size_t>(D - n) * sizeof(std::int32_t));
    return false;
  }
  const SKP_int32 rc_Q31 = SKP_DIV32_varQ(num, nrg, 31);
  const L::Vec rc = L::broadcast(rc_Q31);

  // Af[k] += (Af[n - 1 - k] * rc) >> 31 for k < n.
  Row old_af;
  std::memcpy(old_af.values(), Af_QA, kRow * sizeof(std::int32_t));
  const std::int32_t* af = old_af.values();
  for (int k = 0; k < whole_vectors(n); k += L::kCount) {
    const L::Vec mirrored = L::reversed(L::load(af + n - k - L::kCount));
    L::store(Af_QA + k, L::add(L::load(af + k), L::shift_left(L::mul_high(mirrored, rc), 1)));
  }
  Af_QA[n] = SKP_RSHIFT32(rc_Q31, 31 - kQa);

  // CAf[k] += (CAb[n + 1 - k] * rc) >> 31 and CAb[k] += (CAf[n + 1 - k] * rc) >> 31 for k <= n + 1.
  Row old_caf, old_cab;
  std::memcpy(old_caf.values(), CAf, kRow * sizeof(std::int32_t));
  std::memcpy(old_cab.values(), CAb, kRow * sizeof(std::int32_t));
  const std::int32_t* caf = old_caf.values();
  const std::int32_t* cab = old_cab.values();
  for (int k = 0; k < whole_vectors(n + 2); k += L::kCount) {
    const L::Vec cab_mirrored = L::reversed(L::load(cab + n + 2 - k - L::kCount));
    const L::Vec caf_mirrored = L::reversed(L::load(caf + n + 2 - k - L::kCount));
    L::store(CAf + k, L::add(L::load(caf + k), L::shift_left(L::mul_high(cab_mirrored, rc), 1)));
    L::store(CAb + k, L::add(L::load(cab + k), L::shift_left(L::mul_high(caf_mirrored, rc), 1)));
  }
  return true;
}

}  // namespace burg

inline void burg_modified_lanes(SKP_int32* res_nrg, SKP_int* res_nrg_Q, SKP_int32 A_Q16[], const SKP_int16 x[],
                                const SKP_int subfr_length, const SKP_int nb_subfr,
                                const SKP_int32 WhiteNoiseFrac_Q32, const SKP_int D) {
  using namespace burg;
  std::int32_t C0;
  int rshifts;
  scaled_energy(C0, rshifts, x, nb_subfr * subfr_length);
  if (subfr_length * nb_subfr > kMaxFrame || nb_subfr > 4 || D > SKP_Silk_MAX_ORDER_LPC || subfr_length <= D) {
    SKP_Silk_burg_modified_c(res_nrg, res_nrg_Q, A_Q16, x, subfr_length, nb_subfr, WhiteNoiseFrac_Q32, D);
    return;
  }

  const int stride = subfr_length + kPad;
  std::int32_t forward[kMaxFrame + 4 * kPad] = {};
  std::int32_t backward[kMaxFrame + 4 * kPad] = {};
  Subframe subframes[4];
  for (int s = 0; s < nb_subfr; s++) {
    std::int32_t* fore = forward + s * stride;
    std::int32_t* back = backward + s * stride;
    const SKP_int16* x_ptr = x + s * subfr_length;
    for (int i = 0; i < subfr_length; i++) {
      fore[i] = x_ptr[i];
      back[subfr_length - 1 - i] = x_ptr[i];
    }
    subframes[s] = {fore, back};
  }

  Row first_row, last_row, af, caf, cab;
  std::int32_t* C_first_row = first_row.values();
  for (int s = 0; s < nb_subfr; s++) {
    for (int n = 1; n < D + 1; n++) {
      const std::int64_t product = lag_product(subframes[s].forward, subfr_length, n, rshifts > 0);
      C_first_row[n - 1] += rshifts > 0
                                ? static_cast<std::int32_t>(product >> rshifts)
                                : static_cast<std::int32_t>(static_cast<std::uint32_t>(product) << -rshifts);
    }
  }
  std::int32_t* C_last_row = last_row.values();
  std::memcpy(C_last_row, C_first_row, kRow * sizeof(std::int32_t));

  std::int32_t* Af_QA = af.values();
  std::int32_t* CAf = caf.values();
  std::int32_t* CAb = cab.values();
  CAb[0] = CAf[0] = C0 + SKP_SMMUL(WhiteNoiseFrac_Q32, C0) + 1;

  for (int n = 0; n < D; n++) {
    for (int s = 0; s < nb_subfr; s++) {
      if (rshifts > -2) {
        update_order<false>(subframes[s], subfr_length, n, rshifts, C_first_row, C_last_row, Af_QA, CAf, CAb);
      } else {
        update_order<true>(subframes[s], subfr_length, n, rshifts, C_first_row, C_last_row, Af_QA, CAf, CAb);
      }
    }
    if (!reflect(n, D, C_first_row, C_last_row, Af_QA, CAf, CAb)) break;
  }

  SKP_int32 nrg = CAf[0];
  SKP_int32 tmp1 = 1 << 16;
  for (int k = 0; k < D; k++) {
    const SKP_int32 Atmp1 = SKP_RSHIFT_ROUND(Af_QA[k], kQa - 16);
    nrg = SKP_SMLAWW(nrg, CAf[k + 1], Atmp1);
    tmp1 = SKP_SMLAWW(tmp1, Atmp1, Atmp1);
    A_Q16[k] = -Atmp1;
  }
  *res_nrg = SKP_SMLAWW(nrg, SKP_SMMUL(WhiteNoiseFrac_Q32, C0), -tmp1);
  *res_nrg_Q = -rshifts;
}

}  // namespace
}  // namespace silk::codec_simd

namespace silk::codec_simd::SILK_LEVEL {

void burg_modified(SKP_int32* res_nrg, SKP_int* res_nrg_Q, SKP_int32 A_Q16[], const SKP_int16 x[],
                        const SKP_int subfr_length, const SKP_int nb_subfr, const SKP_int32 WhiteNoiseFrac_Q32,
                        const SKP_int D) {
  burg_modified_lanes(res_nrg, res_nrg_Q, A_Q16, x, subfr_length, nb_subfr, WhiteNoiseFrac_Q32, D);
}

}  // namespace silk::codec_simd::SILK_LEVEL
