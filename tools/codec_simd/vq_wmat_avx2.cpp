// The LTP codebook search built for AVX2, eight codebook vectors a step;
// see vq_wmat_kernel.hpp.
#include "codec_simd/int32_lanes.hpp"
#include "codec_simd/vq_wmat_kernel.hpp"

namespace silk::codec_simd {

void vq_wmat_ec_avx2(SKP_int* ind, SKP_int32* rate_dist_Q14, const SKP_int16* in_Q14, const SKP_int32* W_Q18,
                     const SKP_int16* cb_Q14, const SKP_int16* cl_Q6, const SKP_int mu_Q8, SKP_int L) {
  vq_wmat_ec<Int32Lanes>(ind, rate_dist_Q14, in_Q14, W_Q18, cb_Q14, cl_Q6, mu_Q8, L);
}

}  // namespace silk::codec_simd
