// The partial sort built for SSE4.1, four values a test, the 16 kept values
// and their indices in four registers each; see sort_kernel.hpp.
#include "codec_simd/sort_kernel.hpp"

namespace silk::codec_simd {
namespace {

unsigned below_x4(const SKP_int32* values, SKP_int32 bound) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
  return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(block, _mm_set1_epi32(bound)))));
}

struct Kept16 {
  __m128i lanes[4];

  static Kept16 load(const std::int32_t* from) {
    Kept16 kept;
    for (int r = 0; r < 4; ++r) kept.lanes[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(from + 4 * r));
    return kept;
  }
  static void store(std::int32_t* to, const Kept16& from) {
    for (int r = 0; r < 4; ++r) _mm_store_si128(reinterpret_cast<__m128i*>(to + 4 * r), from.lanes[r]);
  }

  // As the AVX2 version: lane j takes lane j - 1 where that is larger than
  // `value`, else `value` where its own is larger, else keeps its own.
  static void insert(Kept16& keys, Kept16& indices, SKP_int32 value, int position) {
    const __m128i v = _mm_set1_epi32(value);
    const __m128i p = _mm_set1_epi32(position);
    __m128i key_below = _mm_set1_epi32(INT32_MIN), index_below = p;
    for (int r = 0; r < 4; ++r) {
      const __m128i key = keys.lanes[r], index = indices.lanes[r];
      const __m128i keys_up = _mm_alignr_epi8(key, key_below, 12);
      const __m128i indices_up = _mm_alignr_epi8(index, index_below, 12);
      const __m128i own = _mm_cmpgt_epi32(key, v), up = _mm_cmpgt_epi32(keys_up, v);
      keys.lanes[r] = _mm_blendv_epi8(_mm_blendv_epi8(key, v, own), keys_up, up);
      indices.lanes[r] = _mm_blendv_epi8(_mm_blendv_epi8(index, p, own), indices_up, up);
      key_below = key;
      index_below = index;
    }
  }
};

}  // namespace

void insertion_sort_increasing_sse41(SKP_int32* a, SKP_int* index, const SKP_int L, const SKP_int K) {
  if (K <= 16) {
    partial_sort_in_registers<Kept16, 4>(a, index, L, K, below_x4);
  } else {
    insertion_sort_increasing<4>(a, index, L, K, below_x4);
  }
}

}  // namespace silk::codec_simd
