// Burg's analysis built for SSE4.1; see burg_modified_kernel.hpp.
#include "codec_simd/burg_modified_kernel.hpp"

namespace silk::codec_simd {

// The signature must match SKP_Silk_burg_modified exactly: with other parameter types this would
// be a separate overload, leaving the function listed in kBurgModified undefined at link time.
void burg_modified_sse41(SKP_int32* res_nrg, SKP_int* res_nrg_Q, SKP_int32 A_Q16[], const SKP_int16 x[],
                        const SKP_int subfr_length, const SKP_int nb_subfr, const SKP_int32 WhiteNoiseFrac_Q32,
                        const SKP_int D) {
  burg_modified_lanes(res_nrg, res_nrg_Q, A_Q16, x, subfr_length, nb_subfr, WhiteNoiseFrac_Q32, D);
}

}  // namespace silk::codec_simd
