// The resampler's fractional interpolation built for AVX2; see iir_fir_interpolation_kernel.hpp.
#include "codec_simd/iir_fir_interpolation_kernel.hpp"

namespace silk::codec_simd {

SKP_int16* iir_fir_interpolation_avx2(SKP_int16* out, SKP_int16* buf, SKP_int32 max_index_Q16,
                                     SKP_int32 index_increment_Q16) {
  return iir_fir_interpolate(out, buf, max_index_Q16, index_increment_Q16);
}

}  // namespace silk::codec_simd
