// The inner products of 16-bit vectors built for SSE4.1: eight products a
// step, summed in pairs by one multiply-add. See inner_product_kernel.hpp.
#include <immintrin.h>

#include "codec_simd/inner_product_kernel.hpp"

namespace silk::codec_simd {

namespace {

// Supplies the same set of operations on 128-bit registers, so the shared templates run unchanged
// with steps of eight values. A step yields four 32-bit pair sums, and the 64-bit path spreads
// them over two lanes. Both exported functions pass their arguments straight to a template, which
// returns 0 for length 0.
struct Sse41 {
  static constexpr int kWidth = 8;
  using Vector = __m128i;
  static Vector zero() { return _mm_setzero_si128(); }
  static Vector pair_sums(const SKP_int16* a, const SKP_int16* b) {
    return _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
  }
  // The pair sums of the lanes where `keep` is -1; the others count nothing.
  static Vector pair_sums_kept(const SKP_int16* a, const SKP_int16* b, const std::int16_t* keep) {
    // For length 11 the tail step starts at 3 and keeps lanes 5 to 7, which hold values 8 to 10.
    const Vector kept = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)), _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep)));
    return _mm_madd_epi16(kept, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
  }
  static Vector add32(Vector x, Vector y) { return _mm_add_epi32(x, y); }
  static Vector add64(Vector x, Vector y) { return _mm_add_epi64(x, y); }
  static Vector equal32(Vector x, std::int32_t value) { return _mm_cmpeq_epi32(x, _mm_set1_epi32(value)); }
  static Vector widen_low(Vector x) { return _mm_cvtepi32_epi64(x); }
  // The conversion reads only the two lowest lanes, so the upper two are moved down first.
  static Vector widen_high(Vector x) { return _mm_cvtepi32_epi64(_mm_unpackhi_epi64(x, x)); }
  static std::uint32_t sum32(Vector x) {
    // Lanes 1, 2, 3, 4 leave 4 and 6 in the lowest two here, and the next step adds those to 10.
    x = _mm_add_epi32(x, _mm_unpackhi_epi64(x, x));
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 1, 1, 1)));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(x));
  }
  static std::uint64_t sum64(Vector x) {
    x = _mm_add_epi64(x, _mm_unpackhi_epi64(x, x));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(x));
  }
};

}  // namespace

SKP_int32 inner_prod_aligned_sse41(const SKP_int16* const inVec1, const SKP_int16* const inVec2, const SKP_int len) {
  return inner_product_32<Sse41>(inVec1, inVec2, len);
}

SKP_int64 inner_prod16_aligned_64_sse41(const SKP_int16* inVec1, const SKP_int16* inVec2, const SKP_int len) {
  return inner_product_64<Sse41>(inVec1, inVec2, len);
}

}  // namespace silk::codec_simd
