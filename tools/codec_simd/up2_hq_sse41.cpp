// The decoder's 2x upsampler built for SSE4.1; see up2_hq_kernel.hpp.
#include "codec_simd/up2_hq_kernel.hpp"

namespace silk::codec_simd {

void up2_hq_sse41(SKP_int32* S, SKP_int16* out, const SKP_int16* in, SKP_int32 len) { up2_hq_filter(S, out, in, len); }

}  // namespace silk::codec_simd
