// LPC coefficients to NLSFs built for AVX2; see a2nlsf_kernel.hpp.
#include "codec_simd/a2nlsf_kernel.hpp"

namespace silk::codec_simd {

void a2nlsf_avx2(SKP_int* NLSF, SKP_int32* a_Q16, const SKP_int d) { a2nlsf(NLSF, a_Q16, d); }

}  // namespace silk::codec_simd
