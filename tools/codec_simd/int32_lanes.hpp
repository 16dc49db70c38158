// 32-bit values side by side in one vector register (four with SSE4.1, eight
// with AVX2), with the codec's multiplies done lane by lane at the codec's
// rounding: (a * c16) >> 16 and (a * b) >> 32. Sums wrap modulo 2^32 as the
// codec's -fwrapv sums do. Each flavour is compiled only in files built for
// its instruction set.
#pragma once

#include <cstdint>
#include <immintrin.h>

namespace silk::codec_simd {
namespace {

// Two 16-bit values in one 32-bit word, the first in the low half.
inline std::int32_t pair16(std::int16_t first, std::int16_t second) {
  return static_cast<std::int32_t>(static_cast<std::uint16_t>(first) |
                                   (static_cast<std::uint32_t>(static_cast<std::uint16_t>(second)) << 16));
}

#if defined(__AVX2__)
struct Int32Lanes {
  using Vec = __m256i;
  static constexpr int kCount = 8;
  static Vec load(const std::int32_t* values) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values)); }
  static void store(std::int32_t* values, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(values), v); }
  static Vec broadcast(std::int32_t value) { return _mm256_set1_epi32(value); }
  static Vec zero() { return _mm256_setzero_si256(); }
  static Vec add(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
  static Vec sub(Vec a, Vec b) { return _mm256_sub_epi32(a, b); }
  static Vec mul(Vec a, Vec b) { return _mm256_mullo_epi32(a, b); }
  static Vec shift_left(Vec a, int bits) { return _mm256_sll_epi32(a, _mm_cvtsi32_si128(bits)); }
  static Vec shift_right(Vec a, int bits) { return _mm256_sra_epi32(a, _mm_cvtsi32_si128(bits)); }
  static Vec reversed(Vec a) { return _mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)); }
  // All ones in the lanes where a > b, zero elsewhere; masks combine with either and both.
  static Vec greater(Vec a, Vec b) { return _mm256_cmpgt_epi32(a, b); }
  static Vec either(Vec a, Vec b) { return _mm256_or_si256(a, b); }
  static Vec both(Vec a, Vec b) { return _mm256_and_si256(a, b); }
  static Vec exclusive(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
  // 16-bit values: twice as many to a vector, the pairs interleaved within
  // each 128-bit half as the instructions do.
  static Vec load16(const std::int16_t* values) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values)); }
  static void store16(std::int16_t* values, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(values), v); }
  static Vec broadcast_pair16(std::int16_t first, std::int16_t second) { return broadcast(pair16(first, second)); }
  static Vec interleave_low16(Vec a, Vec b) { return _mm256_unpacklo_epi16(a, b); }
  static Vec interleave_high16(Vec a, Vec b) { return _mm256_unpackhi_epi16(a, b); }
  static Vec pair_products16(Vec a, Vec b) { return _mm256_madd_epi16(a, b); }
  // Each 32-bit lane of low and high saturated to 16 bits, in the order of interleave_low16/high16.
  static Vec narrow16(Vec low, Vec high) { return _mm256_packs_epi32(low, high); }
  static Vec sub16(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
  static Vec mul_low16(Vec a, Vec b) { return _mm256_mullo_epi16(a, b); }
  static Vec mul_high16(Vec a, Vec b) { return _mm256_mulhi_epi16(a, b); }
  static Vec shift_right16(Vec a, int bits) { return _mm256_sra_epi16(a, _mm_cvtsi32_si128(bits)); }
  // The totals of a, b, c and d, each summed over its lanes.
  static void store_sums4(std::int32_t* to, Vec a, Vec b, Vec c, Vec d) {
    const __m256i sums = _mm256_hadd_epi32(_mm256_hadd_epi32(a, b), _mm256_hadd_epi32(c, d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1)));
  }
  // Bit i set where lane i of a mask is set.
  static unsigned mask_bits(Vec mask) { return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(mask))); }
  // The sums of adjacent 16-bit products of a and b, one per 32-bit lane;
  // with `keep`, the lanes of a where it is 0 count nothing.
  static Vec pair_products(const std::int16_t* a, const std::int16_t* b) {
    return _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)));
  }
  static Vec pair_products_kept(const std::int16_t* a, const std::int16_t* b, const std::int16_t* keep) {
    const Vec kept = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keep)));
    return _mm256_madd_epi16(kept, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)));
  }
  static Vec equal(Vec a, Vec b) { return _mm256_cmpeq_epi32(a, b); }
  // `then` in the lanes of `mask`, `otherwise` elsewhere.
  static Vec select(Vec otherwise, Vec then, Vec mask) { return _mm256_blendv_epi8(otherwise, then, mask); }
  // Every lane of a moved up one, lane 0 taking the last lane of `below`:
  // the lanes of two vectors in a row, shifted by one.
  static Vec shifted_up(Vec a, Vec below) {
    return _mm256_alignr_epi8(a, _mm256_permute2x128_si256(a, below, 0x03), 12);
  }
  // (a * c) >> 16 with c a 16-bit value: the high half of a times c, plus the
  // low half times c shifted down, as the codec splits it.
  static Vec mul_w_b(Vec a, Vec c) {
    const Vec high = _mm256_mullo_epi32(_mm256_srai_epi32(a, 16), c);
    const Vec low = _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_and_si256(a, _mm256_set1_epi32(0xFFFF)), c), 16);
    return _mm256_add_epi32(high, low);
  }
  // (a * b) >> 32 from the full 64-bit products of even and odd lanes.
  static Vec mul_high(Vec a, Vec b) {
    const Vec even = _mm256_srli_epi64(_mm256_mul_epi32(a, b), 32);
    const Vec odd = _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
    return _mm256_blend_epi32(even, odd, 0xAA);
  }
  static std::int32_t sum(Vec a) {
    __m128i v = _mm_add_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
    return _mm_cvtsi128_si32(v);
  }
  // Every lane sign-extended to 64 bits and added to the four 64-bit sums.
  using Wide = __m256i;
  static Wide wide_zero() { return _mm256_setzero_si256(); }
  static Wide add_wide(Wide sums, Vec a) {
    const Wide pairs = _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(a)),
                                        _mm256_cvtepi32_epi64(_mm256_extracti128_si256(a, 1)));
    return _mm256_add_epi64(sums, pairs);
  }
  static std::int64_t sum_wide(Wide sums) {
    const __m128i v = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return _mm_cvtsi128_si64(v) + _mm_extract_epi64(v, 1);
  }
};
#elif defined(__SSE4_1__)
struct Int32Lanes {
  using Vec = __m128i;
  static constexpr int kCount = 4;
  static Vec load(const std::int32_t* values) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values)); }
  static void store(std::int32_t* values, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(values), v); }
  static Vec broadcast(std::int32_t value) { return _mm_set1_epi32(value); }
  static Vec zero() { return _mm_setzero_si128(); }
  static Vec add(Vec a, Vec b) { return _mm_add_epi32(a, b); }
  static Vec sub(Vec a, Vec b) { return _mm_sub_epi32(a, b); }
  static Vec mul(Vec a, Vec b) { return _mm_mullo_epi32(a, b); }
  static Vec shift_left(Vec a, int bits) { return _mm_sll_epi32(a, _mm_cvtsi32_si128(bits)); }
  static Vec shift_right(Vec a, int bits) { return _mm_sra_epi32(a, _mm_cvtsi32_si128(bits)); }
  static Vec reversed(Vec a) { return _mm_shuffle_epi32(a, 0x1B); }
  static Vec greater(Vec a, Vec b) { return _mm_cmpgt_epi32(a, b); }
  static Vec either(Vec a, Vec b) { return _mm_or_si128(a, b); }
  static Vec both(Vec a, Vec b) { return _mm_and_si128(a, b); }
  static Vec exclusive(Vec a, Vec b) { return _mm_xor_si128(a, b); }
  static Vec load16(const std::int16_t* values) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values)); }
  static void store16(std::int16_t* values, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(values), v); }
  static Vec broadcast_pair16(std::int16_t first, std::int16_t second) { return broadcast(pair16(first, second)); }
  static Vec interleave_low16(Vec a, Vec b) { return _mm_unpacklo_epi16(a, b); }
  static Vec interleave_high16(Vec a, Vec b) { return _mm_unpackhi_epi16(a, b); }
  static Vec pair_products16(Vec a, Vec b) { return _mm_madd_epi16(a, b); }
  static Vec narrow16(Vec low, Vec high) { return _mm_packs_epi32(low, high); }
  static Vec sub16(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
  static Vec mul_low16(Vec a, Vec b) { return _mm_mullo_epi16(a, b); }
  static Vec mul_high16(Vec a, Vec b) { return _mm_mulhi_epi16(a, b); }
  static Vec shift_right16(Vec a, int bits) { return _mm_sra_epi16(a, _mm_cvtsi32_si128(bits)); }
  static void store_sums4(std::int32_t* to, Vec a, Vec b, Vec c, Vec d) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_hadd_epi32(_mm_hadd_epi32(a, b), _mm_hadd_epi32(c, d)));
  }
  static unsigned mask_bits(Vec mask) { return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(mask))); }
  static Vec pair_products(const std::int16_t* a, const std::int16_t* b) {
    return _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
  }
  static Vec pair_products_kept(const std::int16_t* a, const std::int16_t* b, const std::int16_t* keep) {
    const Vec kept = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep)));
    return _mm_madd_epi16(kept, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
  }
  static Vec equal(Vec a, Vec b) { return _mm_cmpeq_epi32(a, b); }
  static Vec select(Vec otherwise, Vec then, Vec mask) { return _mm_blendv_epi8(otherwise, then, mask); }
  static Vec shifted_up(Vec a, Vec below) { return _mm_alignr_epi8(a, below, 12); }
  static Vec mul_w_b(Vec a, Vec c) {
    const Vec high = _mm_mullo_epi32(_mm_srai_epi32(a, 16), c);
    const Vec low = _mm_srai_epi32(_mm_mullo_epi32(_mm_and_si128(a, _mm_set1_epi32(0xFFFF)), c), 16);
    return _mm_add_epi32(high, low);
  }
  static Vec mul_high(Vec a, Vec b) {
    const Vec even = _mm_srli_epi64(_mm_mul_epi32(a, b), 32);
    const Vec odd = _mm_mul_epi32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_blend_epi16(even, odd, 0xCC);
  }
  static std::int32_t sum(Vec a) {
    a = _mm_add_epi32(a, _mm_shuffle_epi32(a, 0x4E));
    a = _mm_add_epi32(a, _mm_shuffle_epi32(a, 0xB1));
    return _mm_cvtsi128_si32(a);
  }
  using Wide = __m128i;
  static Wide wide_zero() { return _mm_setzero_si128(); }
  static Wide add_wide(Wide sums, Vec a) {
    return _mm_add_epi64(sums, _mm_add_epi64(_mm_cvtepi32_epi64(a), _mm_cvtepi32_epi64(_mm_srli_si128(a, 8))));
  }
  static std::int64_t sum_wide(Wide sums) { return _mm_cvtsi128_si64(sums) + _mm_extract_epi64(sums, 1); }
};
#endif

}  // namespace
}  // namespace silk::codec_simd
