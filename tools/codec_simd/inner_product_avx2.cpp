// The inner products of 16-bit vectors built for AVX2: sixteen products a
// step, summed in pairs by one multiply-add. See inner_product_kernel.hpp.
#include <immintrin.h>

#include "codec_simd/inner_product_kernel.hpp"

namespace silk::codec_simd {

namespace {

// Supplies the AVX2 operations that the shared templates inner_product_32 and inner_product_64 are
// built from. Each step turns sixteen value pairs into eight 32-bit pair sums, which are added as
// they stand for the wrapping result or widened to 64 bits for the exact one. The accumulator is
// folded to a scalar at the end, and no state outlives a call.
struct Avx2 {
  static constexpr int kWidth = 16;
  using Vector = __m256i;
  static Vector zero() { return _mm256_setzero_si256(); }
  static Vector pair_sums(const SKP_int16* a, const SKP_int16* b) {
    return _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)));
  }
  // The pair sums of the lanes where `keep` is -1; the others count nothing.
  static Vector pair_sums_kept(const SKP_int16* a, const SKP_int16* b, const std::int16_t* keep) {
    // Zeroing one factor is enough to drop a product. For length 20 the tail step starts at 4 and
    // keeps lanes 12 to 15, so values 4 to 15 are not counted twice.
    const Vector kept = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keep)));
    return _mm256_madd_epi16(kept, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)));
  }
  static Vector add32(Vector x, Vector y) { return _mm256_add_epi32(x, y); }
  static Vector add64(Vector x, Vector y) { return _mm256_add_epi64(x, y); }
  // A matching lane becomes -1, so summing these masks gives minus the number of matches, which
  // inner_product_64 negates.
  static Vector equal32(Vector x, std::int32_t value) { return _mm256_cmpeq_epi32(x, _mm256_set1_epi32(value)); }
  static Vector widen_low(Vector x) { return _mm256_cvtepi32_epi64(_mm256_castsi256_si128(x)); }
  static Vector widen_high(Vector x) { return _mm256_cvtepi32_epi64(_mm256_extracti128_si256(x, 1)); }
  static std::uint32_t sum32(Vector x) {
    __m128i half = _mm_add_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
    half = _mm_add_epi32(half, _mm_unpackhi_epi64(half, half));
    half = _mm_add_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 1, 1, 1)));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(half));
  }
  static std::uint64_t sum64(Vector x) {
    __m128i half = _mm_add_epi64(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
    half = _mm_add_epi64(half, _mm_unpackhi_epi64(half, half));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(half));
  }
};

}  // namespace

// The loads accept pointers of any alignment; a length below 16 uses the scalar loop alone.
SKP_int32 inner_prod_aligned_avx2(const SKP_int16* const inVec1, const SKP_int16* const inVec2, const SKP_int len) {
  return inner_product_32<Avx2>(inVec1, inVec2, len);
}

SKP_int64 inner_prod16_aligned_64_avx2(const SKP_int16* inVec1, const SKP_int16* inVec2, const SKP_int len) {
  return inner_product_64<Avx2>(inVec1, inVec2, len);
}

}  // namespace silk::codec_simd
