// The partial sort built for AVX2, eight values a test; see sort_kernel.hpp.
#include "codec_simd/sort_kernel.hpp"

namespace silk::codec_simd {

void insertion_sort_increasing_avx2(SKP_int32* a, SKP_int* index, const SKP_int L, const SKP_int K) {
  insertion_sort_increasing<8>(a, index, L, K, [](const SKP_int32* values, SKP_int32 bound) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
    const __m256i smaller = _mm256_cmpgt_epi32(_mm256_set1_epi32(bound), block);
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(smaller)));
  });
}

}  // namespace silk::codec_simd
