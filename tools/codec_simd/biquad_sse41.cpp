// The decoder's high-pass filter built for SSE4.1; see biquad_kernel.hpp.
#include "codec_simd/biquad_kernel.hpp"

namespace silk::codec_simd {

void biquad_sse41(const SKP_int16* in, const SKP_int16* B, const SKP_int16* A, SKP_int32* S, SKP_int16* out,
                 const SKP_int32 len) {
  biquad_filter(in, B, A, S, out, len);
}

}  // namespace silk::codec_simd
