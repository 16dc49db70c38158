// The partial sort built for SSE4.1, four values a test; see sort_kernel.hpp.
#include "codec_simd/sort_kernel.hpp"

namespace silk::codec_simd {

void insertion_sort_increasing_sse41(SKP_int32* a, SKP_int* index, const SKP_int L, const SKP_int K) {
  insertion_sort_increasing<4>(a, index, L, K, [](const SKP_int32* values, SKP_int32 bound) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(block, _mm_set1_epi32(bound)))));
  });
}

}  // namespace silk::codec_simd
