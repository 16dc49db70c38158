// The Schur recursion built for AVX2, eight entries a step; see schur64_kernel.hpp.
#include <immintrin.h>

#include "codec_simd/schur64_kernel.hpp"

namespace silk::codec_simd {

namespace {

struct Avx2Words {
  static constexpr int kWidth = 8;
  using Vector = __m256i;
  static Vector set1(std::int32_t value) { return _mm256_set1_epi32(value); }
  static Vector load(const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store(std::int32_t* p, Vector x) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x); }
  static Vector add(Vector x, Vector y) { return _mm256_add_epi32(x, y); }
  static Vector double_(Vector x) { return _mm256_slli_epi32(x, 1); }
  // The top 32 bits of each lane's 64-bit signed product with `b`, whose lanes are all equal.
  static Vector high_product(Vector a, Vector b) {
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(a, b), 32);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(a, 32), b);
    return _mm256_blend_epi32(even, odd, 0xAA);
  }
};

}  // namespace

SKP_int32 schur64_avx2(SKP_int32 rc_Q16[], const SKP_int32 c[], SKP_int32 order) {
  return schur64<Avx2Words>(rc_Q16, c, order);
}

}  // namespace silk::codec_simd
