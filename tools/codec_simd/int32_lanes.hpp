// 32-bit values side by side in one vector register (four with SSE4.1, eight
// with AVX2), with the codec's multiplies done lane by lane at the codec's
// rounding: (a * c16) >> 16 and (a * b) >> 32. Sums wrap modulo 2^32 as the
// codec's -fwrapv sums do. The kernels are written once against Int32Lanes;
// the level a file is compiled for picks its register width. The operations
// that are the same instruction at both widths are written once, through
// the intrinsics' prefix; the few that differ in kind follow, per level.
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
#define SILK_LANES(op) _mm256_##op
#define SILK_LANES_BITS(op) _mm256_##op##_si256
using Int32LanesVec = __m256i;
#elif defined(__SSE4_1__)
#define SILK_LANES(op) _mm_##op
#define SILK_LANES_BITS(op) _mm_##op##_si128
using Int32LanesVec = __m128i;
#endif

#if defined(SILK_LANES)
struct Int32Lanes {
  using Vec = Int32LanesVec;
  static constexpr int kCount = sizeof(Vec) / sizeof(std::int32_t);

  static Vec load(const std::int32_t* values) { return SILK_LANES_BITS(loadu)(reinterpret_cast<const Vec*>(values)); }
  static void store(std::int32_t* values, Vec v) { SILK_LANES_BITS(storeu)(reinterpret_cast<Vec*>(values), v); }
  static Vec broadcast(std::int32_t value) { return SILK_LANES(set1_epi32)(value); }
  static Vec zero() { return SILK_LANES_BITS(setzero)(); }
  static Vec add(Vec a, Vec b) { return SILK_LANES(add_epi32)(a, b); }
  static Vec sub(Vec a, Vec b) { return SILK_LANES(sub_epi32)(a, b); }
  static Vec mul(Vec a, Vec b) { return SILK_LANES(mullo_epi32)(a, b); }
  static Vec shift_left(Vec a, int bits) { return SILK_LANES(sll_epi32)(a, _mm_cvtsi32_si128(bits)); }
  static Vec shift_right(Vec a, int bits) { return SILK_LANES(sra_epi32)(a, _mm_cvtsi32_si128(bits)); }
  // Unsigned 32-bit lanes: the larger of each pair.
  static Vec max_unsigned(Vec a, Vec b) { return SILK_LANES(max_epu32)(a, b); }
  // All ones in the lanes where a > b (a == b), zero elsewhere; masks combine with either and both.
  static Vec greater(Vec a, Vec b) { return SILK_LANES(cmpgt_epi32)(a, b); }
  static Vec equal(Vec a, Vec b) { return SILK_LANES(cmpeq_epi32)(a, b); }
  static Vec either(Vec a, Vec b) { return SILK_LANES_BITS(or)(a, b); }
  static Vec both(Vec a, Vec b) { return SILK_LANES_BITS(and)(a, b); }
  static Vec exclusive(Vec a, Vec b) { return SILK_LANES_BITS(xor)(a, b); }
  // `then` in the lanes of `mask`, `otherwise` elsewhere.
  static Vec select(Vec otherwise, Vec then, Vec mask) { return SILK_LANES(blendv_epi8)(otherwise, then, mask); }
  // (a * c) >> 16 with c a 16-bit value: the high half of a times c, plus the
  // low half times c shifted down, as the codec splits it.
  static Vec mul_w_b(Vec a, Vec c) {
    const Vec high = SILK_LANES(mullo_epi32)(SILK_LANES(srai_epi32)(a, 16), c);
    const Vec low = SILK_LANES(srai_epi32)(SILK_LANES(mullo_epi32)(both(a, broadcast(0xFFFF)), c), 16);
    return add(high, low);
  }

  // The 64-bit products of the even lanes, each in a 64-bit lane; odd_to_even
  // moves each odd lane down into the even one.
  static Vec mul_even_wide(Vec a, Vec b) { return SILK_LANES(mul_epi32)(a, b); }
  static Vec odd_to_even(Vec a) { return SILK_LANES(srli_epi64)(a, 32); }

  // The sums of adjacent 16-bit products of a and b, one per 32-bit lane;
  // with `keep`, the lanes of a where it is 0 count nothing.
  static Vec pair_products(const std::int16_t* a, const std::int16_t* b) {
    return pair_products16(load16(a), load16(b));
  }
  static Vec pair_products_kept(const std::int16_t* a, const std::int16_t* b, const std::int16_t* keep) {
    return pair_products16(both(load16(a), load16(keep)), load16(b));
  }

  // 16-bit values: twice as many to a vector, pairs interleaved within each
  // 128-bit half as the instructions do.
  static Vec load16(const std::int16_t* values) { return SILK_LANES_BITS(loadu)(reinterpret_cast<const Vec*>(values)); }
  static void store16(std::int16_t* values, Vec v) { SILK_LANES_BITS(storeu)(reinterpret_cast<Vec*>(values), v); }
  static Vec broadcast_pair16(std::int16_t first, std::int16_t second) { return broadcast(pair16(first, second)); }
  static Vec sub16(Vec a, Vec b) { return SILK_LANES(sub_epi16)(a, b); }
  static Vec mul_low16(Vec a, Vec b) { return SILK_LANES(mullo_epi16)(a, b); }
  static Vec mul_high16(Vec a, Vec b) { return SILK_LANES(mulhi_epi16)(a, b); }
  static Vec shift_right16(Vec a, int bits) { return SILK_LANES(sra_epi16)(a, _mm_cvtsi32_si128(bits)); }
  static Vec interleave_low16(Vec a, Vec b) { return SILK_LANES(unpacklo_epi16)(a, b); }
  static Vec interleave_high16(Vec a, Vec b) { return SILK_LANES(unpackhi_epi16)(a, b); }
  static Vec pair_products16(Vec a, Vec b) { return SILK_LANES(madd_epi16)(a, b); }
  // Each 32-bit lane of low and high saturated to 16 bits, in the order of interleave_low16/high16.
  static Vec narrow16(Vec low, Vec high) { return SILK_LANES(packs_epi32)(low, high); }

  // Every lane sign-extended to 64 bits and added to the 64-bit sums.
  using Wide = Vec;
  static Wide wide_zero() { return zero(); }
  static Wide add_wide(Wide sums, Vec a) {
    return SILK_LANES(add_epi64)(sums, SILK_LANES(add_epi64)(widen(low_half(a)), widen(high_half(a))));
  }

  // The operations that differ between the widths.
#if defined(__AVX2__)
  static __m128i low_half(Vec a) { return _mm256_castsi256_si128(a); }
  static __m128i high_half(Vec a) { return _mm256_extracti128_si256(a, 1); }
  static Vec widen(__m128i a) { return _mm256_cvtepi32_epi64(a); }
  // kCount unsigned 16-bit values, each zero-extended to its lane.
  static Vec load_widened16(const std::uint16_t* values) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)));
  }
  static Vec reversed(Vec a) { return _mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)); }
  // Bit i set where lane i of a mask is set.
  static unsigned mask_bits(Vec mask) { return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(mask))); }
  // (a * b) >> 32 from the full 64-bit products of even and odd lanes.
  static Vec mul_high(Vec a, Vec b) {
    const Vec even = _mm256_srli_epi64(_mm256_mul_epi32(a, b), 32);
    const Vec odd = _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
    return _mm256_blend_epi32(even, odd, 0xAA);
  }
  static std::int32_t sum(Vec a) { return sum128(_mm_add_epi32(low_half(a), high_half(a))); }
  static std::int32_t sum_odd_lanes(Vec a) { return sum_odd_lanes128(_mm_add_epi32(low_half(a), high_half(a))); }
  static std::int64_t sum_wide(Wide sums) { return sum_wide128(_mm_add_epi64(low_half(sums), high_half(sums))); }
  // Every lane of a moved up one, lane 0 taking the last lane of `below`:
  // the lanes of two vectors in a row, shifted by one.
  static Vec shifted_up(Vec a, Vec below) {
    return _mm256_alignr_epi8(a, _mm256_permute2x128_si256(a, below, 0x03), 12);
  }
  // The totals of a, b, c and d, each summed over its lanes.
  static void store_sums4(std::int32_t* to, Vec a, Vec b, Vec c, Vec d) {
    const Vec sums = _mm256_hadd_epi32(_mm256_hadd_epi32(a, b), _mm256_hadd_epi32(c, d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_add_epi32(low_half(sums), high_half(sums)));
  }
#else
  static __m128i low_half(Vec a) { return a; }
  static __m128i high_half(Vec a) { return _mm_srli_si128(a, 8); }
  static Vec widen(__m128i a) { return _mm_cvtepi32_epi64(a); }
  static Vec load_widened16(const std::uint16_t* values) {
    return _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values)));
  }
  static Vec reversed(Vec a) { return _mm_shuffle_epi32(a, 0x1B); }
  static unsigned mask_bits(Vec mask) { return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(mask))); }
  static Vec mul_high(Vec a, Vec b) {
    const Vec even = _mm_srli_epi64(_mm_mul_epi32(a, b), 32);
    const Vec odd = _mm_mul_epi32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_blend_epi16(even, odd, 0xCC);
  }
  static std::int32_t sum(Vec a) { return sum128(a); }
  static std::int32_t sum_odd_lanes(Vec a) { return sum_odd_lanes128(a); }
  static std::int64_t sum_wide(Wide sums) { return sum_wide128(sums); }
  static Vec shifted_up(Vec a, Vec below) { return _mm_alignr_epi8(a, below, 12); }
  static void store_sums4(std::int32_t* to, Vec a, Vec b, Vec c, Vec d) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_hadd_epi32(_mm_hadd_epi32(a, b), _mm_hadd_epi32(c, d)));
  }
#endif

 private:
  static std::int32_t sum128(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
    return _mm_cvtsi128_si32(v);
  }
  static std::int32_t sum_odd_lanes128(__m128i v) {
    return _mm_extract_epi32(_mm_add_epi32(v, _mm_unpackhi_epi64(v, v)), 1);
  }
  static std::int64_t sum_wide128(__m128i v) { return _mm_cvtsi128_si64(v) + _mm_extract_epi64(v, 1); }
};
#endif

#undef SILK_LANES
#undef SILK_LANES_BITS

}  // namespace
}  // namespace silk::codec_simd
