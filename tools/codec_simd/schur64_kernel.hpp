// The Schur recursion of the noise shaping analysis: reflection
// coefficients from correlations. Each step's update of the two columns
// of correlations is independent across its entries, so it runs Lanes::kCount
// entries at a time; each keeps the codec's arithmetic, the top 32 bits of
// (2 * entry) * rc as its SMMUL takes them. The columns are padded so that
// the last step of an update may run past the entries still in use: what
// it writes there is never read again. Lanes is Int32Lanes (int32_lanes.hpp)
// of the level it is built for.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec_simd/codec_kernels.hpp"

namespace silk::codec_simd {

template <class Lanes>
SKP_int32 schur64(SKP_int32 rc_Q16[], const SKP_int32 c[], SKP_int32 order) {
  if (c[0] <= 0) {
    std::memset(rc_Q16, 0, static_cast<std::size_t>(order) * sizeof(SKP_int32));
    return 0;
  }
  // column0[i] is the codec's C[i][0], column1[i] its C[i][1].
  SKP_int32 column0[SKP_Silk_MAX_ORDER_LPC + 1 + Lanes::kCount] = {};
  SKP_int32 column1[SKP_Silk_MAX_ORDER_LPC + 1 + Lanes::kCount] = {};
  for (int k = 0; k < order + 1; ++k) column0[k] = column1[k] = c[k];

  for (int k = 0; k < order; ++k) {
    const SKP_int32 rc_Q31 = SKP_DIV32_varQ(-column0[k + 1], column1[0], 31);
    rc_Q16[k] = SKP_RSHIFT_ROUND(rc_Q31, 15);
    const typename Lanes::Vec rc = Lanes::broadcast(rc_Q31);
    for (int n = 0; n < order - k; n += Lanes::kCount) {
      const typename Lanes::Vec first = Lanes::load(column0 + n + k + 1);
      const typename Lanes::Vec second = Lanes::load(column1 + n);
      Lanes::store(column0 + n + k + 1, Lanes::add(first, Lanes::mul_high(Lanes::shift_left(second, 1), rc)));
      Lanes::store(column1 + n, Lanes::add(second, Lanes::mul_high(Lanes::shift_left(first, 1), rc)));
    }
  }
  return column1[0];
}

}  // namespace silk::codec_simd

namespace silk::codec_simd::SILK_LEVEL {

SKP_int32 schur64(SKP_int32 rc_Q16[], const SKP_int32 c[], SKP_int32 order) {
  return codec_simd::schur64<Int32Lanes>(rc_Q16, c, order);
}

}  // namespace silk::codec_simd::SILK_LEVEL
