// The Schur recursion built for SSE4.1, four entries a step; see schur64_kernel.hpp.
#include "codec_simd/int32_lanes.hpp"
#include "codec_simd/schur64_kernel.hpp"

namespace silk::codec_simd {

SKP_int32 schur64_sse41(SKP_int32 rc_Q16[], const SKP_int32 c[], SKP_int32 order) {
  return schur64<Int32Lanes>(rc_Q16, c, order);
}

}  // namespace silk::codec_simd
