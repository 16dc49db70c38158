// The encoder's input downsampler built for SSE4.1; see down_fir_kernel.hpp.
#include "codec_simd/down_fir_kernel.hpp"

namespace silk::codec_simd {

void resampler_down_fir_sse41(void* SS, SKP_int16 out[], const SKP_int16 in[], SKP_int32 inLen) {
  resampler_down_fir(SS, out, in, inLen);
}

}  // namespace silk::codec_simd
