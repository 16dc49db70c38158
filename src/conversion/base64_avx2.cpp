// AVX2 base64 blocks after Muła and Lemire, "Faster Base64 Encoding and
// Decoding Using AVX2 Instructions": nibble lookups validate and translate 32
// chars at once, multiply-adds pack the sextets, and the reverse for encoding.
#include "conversion/base64_avx2.hpp"

#include "support/vector_paths.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace silk::conversion::base64_avx2 {

#if defined(__x86_64__)
namespace {

constexpr std::size_t kCharsPerBlock = 32;
constexpr std::size_t kBytesPerBlock = 24;
constexpr std::size_t kEncodeReads = 28;

// Sextet values of 32 chars, or nothing when any char is outside the
// alphabet. The high nibble selects a bit naming its row of the ASCII table,
// the low nibble a set of rows where that column is not in the alphabet; a
// shared bit rejects the char. Bytes from 0x80 fall into rows that reject
// everything, and masking with 0x2F keeps pshufb indices below 0x80.
__attribute__((target("avx2"))) bool chars_to_sextets(__m256i& chars) {
  const __m256i rows_rejecting = _mm256_setr_epi8(  //
      0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,
      0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i row_bit = _mm256_setr_epi8(  //
      0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
      0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // Added to a char to give its sextet, by high nibble; "/" (0x2F) alone in
  // its row borrows slot 1.
  const __m256i offset_by_row = _mm256_setr_epi8(  //
      0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,  //
      0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i mask_2f = _mm256_set1_epi8(0x2F);

  const __m256i high_nibbles = _mm256_and_si256(_mm256_srli_epi32(chars, 4), mask_2f);
  const __m256i low_nibbles = _mm256_and_si256(chars, mask_2f);
  const __m256i rejecting = _mm256_shuffle_epi8(rows_rejecting, low_nibbles);
  const __m256i row = _mm256_shuffle_epi8(row_bit, high_nibbles);
  if (!_mm256_testz_si256(rejecting, row)) return false;
  const __m256i is_slash = _mm256_cmpeq_epi8(chars, mask_2f);
  const __m256i offset = _mm256_shuffle_epi8(offset_by_row, _mm256_add_epi8(high_nibbles, is_slash));
  chars = _mm256_add_epi8(chars, offset);
  return true;
}

// 32 sextets to 24 bytes in the low part of the result.
__attribute__((target("avx2"))) __m256i pack_sextets(__m256i sextets) {
  // Pairs of sextets into 12 bits, then pairs of those into 24 per 32-bit lane.
  const __m256i pairs = _mm256_maddubs_epi16(sextets, _mm256_set1_epi32(0x01400140));
  const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  // Big-endian group bytes, 12 per 128-bit half, then the halves joined.
  const __m256i in_order = _mm256_shuffle_epi8(groups, _mm256_setr_epi8(  //
      2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,              //
      2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
  return _mm256_permutevar8x32_epi32(in_order, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1));
}

// 24 bytes (12 in each 128-bit half) to their 32 sextets, one per byte.
__attribute__((target("avx2"))) __m256i bytes_to_sextets(__m256i bytes) {
  // Each 3-byte group s0 s1 s2 into a 32-bit lane as s1 s0 s2 s1, so that
  // every sextet sits wholly inside one 16-bit half of the lane.
  const __m256i spread = _mm256_shuffle_epi8(bytes, _mm256_setr_epi8(  //
      1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,                //
      1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
  // Sextets 0 and 2 shifted down into bytes 0 and 2, 1 and 3 up into 1 and 3.
  const __m256i first_third = _mm256_mulhi_epu16(_mm256_and_si256(spread, _mm256_set1_epi32(0x0FC0FC00)),
                                                  _mm256_set1_epi32(0x04000040));
  const __m256i second_fourth = _mm256_mullo_epi16(_mm256_and_si256(spread, _mm256_set1_epi32(0x003F03F0)),
                                                   _mm256_set1_epi32(0x01000010));
  return _mm256_or_si256(first_third, second_fourth);
}

// Sextets to alphabet chars: each range of the alphabet gets a class, and
// the class picks the offset to add.
__attribute__((target("avx2"))) __m256i sextets_to_chars(__m256i sextets) {
  // 52..63 give 1..12 and everything else 0; then 0..25 are marked 13.
  __m256i range = _mm256_subs_epu8(sextets, _mm256_set1_epi8(51));
  const __m256i upper_case = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), sextets);
  range = _mm256_or_si256(range, _mm256_and_si256(upper_case, _mm256_set1_epi8(13)));
  const __m256i offset_by_range = _mm256_setr_epi8(  //
      'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
      '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,  //
      'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
      '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  return _mm256_add_epi8(sextets, _mm256_shuffle_epi8(offset_by_range, range));
}

__attribute__((target("avx2"))) std::size_t decode_blocks_avx2(const unsigned char* src, std::size_t size,
                                                                char* dst, std::size_t room) {
  std::size_t consumed = 0;
  while (size - consumed >= kCharsPerBlock && room >= kCharsPerBlock) {
    __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + consumed));
    if (!chars_to_sextets(block)) break;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), pack_sextets(block));
    consumed += kCharsPerBlock;
    dst += kBytesPerBlock;
    room -= kBytesPerBlock;
  }
  return consumed;
}

__attribute__((target("avx2"))) std::size_t encode_blocks_avx2(const unsigned char* src, std::size_t size,
                                                                char* dst) {
  std::size_t consumed = 0;
  while (size - consumed >= kEncodeReads) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + consumed));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + consumed + 12));
    const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), sextets_to_chars(bytes_to_sextets(bytes)));
    consumed += kBytesPerBlock;
    dst += kCharsPerBlock;
  }
  return consumed;
}

}  // namespace

bool usable() { return support::vector_paths_enabled(); }

std::size_t decode_blocks(const unsigned char* src, std::size_t size, char* dst, std::size_t room) {
  return decode_blocks_avx2(src, size, dst, room);
}

std::size_t encode_blocks(const unsigned char* src, std::size_t size, char* dst) {
  return encode_blocks_avx2(src, size, dst);
}

#else

bool usable() { return false; }
std::size_t decode_blocks(const unsigned char*, std::size_t, char*, std::size_t) { return 0; }
std::size_t encode_blocks(const unsigned char*, std::size_t, char*) { return 0; }

#endif

}  // namespace silk::conversion::base64_avx2
