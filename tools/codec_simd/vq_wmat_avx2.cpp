// The LTP codebook search built for AVX2, eight codebook vectors a step;
// see vq_wmat_kernel.hpp.
#include <immintrin.h>

#include "codec_simd/vq_wmat_kernel.hpp"

namespace silk::codec_simd {

namespace {

struct Avx2Lanes {
  static constexpr int kWidth = 8;
  using Vector = __m256i;
  static Vector zero() { return _mm256_setzero_si256(); }
  static Vector set1(std::int32_t value) { return _mm256_set1_epi32(value); }
  static Vector load(const std::int32_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store(std::int32_t* p, Vector x) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), x); }
  static Vector add(Vector x, Vector y) { return _mm256_add_epi32(x, y); }
  static Vector mullo(Vector x, Vector y) { return _mm256_mullo_epi32(x, y); }
  static Vector srai16(Vector x) { return _mm256_srai_epi32(x, 16); }
  static Vector low16(Vector x) { return _mm256_and_si256(x, _mm256_set1_epi32(0xFFFF)); }
};

}  // namespace

void vq_wmat_ec_avx2(SKP_int* ind, SKP_int32* rate_dist_Q14, const SKP_int16* in_Q14, const SKP_int32* W_Q18,
                     const SKP_int16* cb_Q14, const SKP_int16* cl_Q6, const SKP_int mu_Q8, SKP_int L) {
  vq_wmat_ec<Avx2Lanes>(ind, rate_dist_Q14, in_Q14, W_Q18, cb_Q14, cl_Q6, mu_Q8, L);
}

}  // namespace silk::codec_simd
