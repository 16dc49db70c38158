// The Schur recursion of the noise shaping analysis: reflection
// coefficients from correlations. Each step's update of the two columns
// of correlations is independent across its entries, so it runs kWidth
// entries at a time; each keeps the codec's arithmetic, the top 32 bits of
// (2 * entry) * rc as its SMMUL takes them. The columns are padded so that
// the last step of an update may run past the entries still in use: what
// it writes there is never read again.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec_simd/codec_kernels.hpp"

namespace silk::codec_simd {

template <class Isa>
SKP_int32 schur64(SKP_int32 rc_Q16[], const SKP_int32 c[], SKP_int32 order) {
  if (c[0] <= 0) {
    std::memset(rc_Q16, 0, static_cast<std::size_t>(order) * sizeof(SKP_int32));
    return 0;
  }
  // column0[i] is the codec's C[i][0], column1[i] its C[i][1].
  SKP_int32 column0[SKP_Silk_MAX_ORDER_LPC + 1 + Isa::kWidth] = {};
  SKP_int32 column1[SKP_Silk_MAX_ORDER_LPC + 1 + Isa::kWidth] = {};
  for (int k = 0; k < order + 1; ++k) column0[k] = column1[k] = c[k];

  for (int k = 0; k < order; ++k) {
    const SKP_int32 rc_Q31 = SKP_DIV32_varQ(-column0[k + 1], column1[0], 31);
    rc_Q16[k] = SKP_RSHIFT_ROUND(rc_Q31, 15);
    const typename Isa::Vector rc = Isa::set1(rc_Q31);
    for (int n = 0; n < order - k; n += Isa::kWidth) {
      const typename Isa::Vector first = Isa::load(column0 + n + k + 1);
      const typename Isa::Vector second = Isa::load(column1 + n);
      Isa::store(column0 + n + k + 1, Isa::add(first, Isa::high_product(Isa::double_(second), rc)));
      Isa::store(column1 + n, Isa::add(second, Isa::high_product(Isa::double_(first), rc)));
    }
  }
  return column1[0];
}

}  // namespace silk::codec_simd
