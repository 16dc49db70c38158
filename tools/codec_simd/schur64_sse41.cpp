// The Schur recursion built for SSE4.1, four entries a step; see schur64_kernel.hpp.
#include <immintrin.h>

#include "codec_simd/schur64_kernel.hpp"

namespace silk::codec_simd {

namespace {

struct Sse41Words {
  static constexpr int kWidth = 4;
  using Vector = __m128i;
  static Vector set1(std::int32_t value) { return _mm_set1_epi32(value); }
  static Vector load(const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store(std::int32_t* p, Vector x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x); }
  static Vector add(Vector x, Vector y) { return _mm_add_epi32(x, y); }
  static Vector double_(Vector x) { return _mm_slli_epi32(x, 1); }
  // The top 32 bits of each lane's 64-bit signed product with `b`, whose lanes are all equal.
  static Vector high_product(Vector a, Vector b) {
    const __m128i even = _mm_srli_epi64(_mm_mul_epi32(a, b), 32);
    const __m128i odd = _mm_mul_epi32(_mm_srli_epi64(a, 32), b);
    return _mm_blend_epi16(even, odd, 0xCC);
  }
};

}  // namespace

SKP_int32 schur64_sse41(SKP_int32 rc_Q16[], const SKP_int32 c[], SKP_int32 order) {
  return schur64<Sse41Words>(rc_Q16, c, order);
}

}  // namespace silk::codec_simd
