// The partial sort built for AVX2, eight values a test, the 16 kept values
// and their indices in two registers each; see sort_kernel.hpp.
#include "codec_simd/sort_kernel.hpp"

namespace silk::codec_simd {
namespace {

unsigned below_x8(const SKP_int32* values, SKP_int32 bound) {
  const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
  const __m256i smaller = _mm256_cmpgt_epi32(_mm256_set1_epi32(bound), block);
  return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(smaller)));
}

inline __m256i select(__m256i otherwise, __m256i then, __m256i mask) {
  return _mm256_blendv_epi8(otherwise, then, mask);
}

struct Kept16 {
  __m256i low, high;

  static Kept16 load(const std::int32_t* lanes) {
    return {_mm256_load_si256(reinterpret_cast<const __m256i*>(lanes)),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes + 8))};
  }
  static void store(std::int32_t* lanes, const Kept16& from) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), from.low);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 8), from.high);
  }

  // Each lane taking the one below it; lane 0 takes `bottom`.
  Kept16 moved_up(__m256i bottom) const {
    const __m256i below_low = _mm256_permute2x128_si256(low, bottom, 0x02);  // bottom's low half, low's low half
    const __m256i below_high = _mm256_permute2x128_si256(high, low, 0x03);   // low's high half, high's low half
    return {_mm256_alignr_epi8(low, below_low, 12), _mm256_alignr_epi8(high, below_high, 12)};
  }

  // Lane j: the value below it if that is larger than `value`, else `value`
  // where the lane's own is larger, else its own: the codec's insertion
  // (equal values stay in front of the new one), the 16th value falling out.
  static void insert(Kept16& keys, Kept16& indices, SKP_int32 value, int position) {
    const __m256i v = _mm256_set1_epi32(value);
    const __m256i p = _mm256_set1_epi32(position);
    const Kept16 keys_below = keys.moved_up(_mm256_set1_epi32(INT32_MIN));
    const Kept16 indices_below = indices.moved_up(p);
    const __m256i own_low = _mm256_cmpgt_epi32(keys.low, v), own_high = _mm256_cmpgt_epi32(keys.high, v);
    const __m256i up_low = _mm256_cmpgt_epi32(keys_below.low, v), up_high = _mm256_cmpgt_epi32(keys_below.high, v);
    keys = {select(select(keys.low, v, own_low), keys_below.low, up_low),
            select(select(keys.high, v, own_high), keys_below.high, up_high)};
    indices = {select(select(indices.low, p, own_low), indices_below.low, up_low),
               select(select(indices.high, p, own_high), indices_below.high, up_high)};
  }
};

}  // namespace

void insertion_sort_increasing_avx2(SKP_int32* a, SKP_int* index, const SKP_int L, const SKP_int K) {
  if (K <= 16) {
    partial_sort_in_registers<Kept16, 8>(a, index, L, K, below_x8);
  } else {
    insertion_sort_increasing<8>(a, index, L, K, below_x8);
  }
}

}  // namespace silk::codec_simd
