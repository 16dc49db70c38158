// Eight bytes at a time everywhere; 64 at a time with AVX2 where the
// processor has it.
#include "conversion/json_scan.hpp"

#include "support/vector_paths.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace silk::conversion {
namespace {

enum class Stops { StringEnd, PlainStringEnd, EscapeOrNonAscii };

template <Stops stops>
bool is_stop(unsigned char c) {
  switch (stops) {
    case Stops::StringEnd:
      return c == '"' || c == '\\' || c < 0x20;
    case Stops::PlainStringEnd:
      return c == '"' || c == '\\' || c < 0x20 || c >= 0x80;
    case Stops::EscapeOrNonAscii:
      return c == '\\' || c >= 0x80;
  }
  return true;
}

// ---- eight bytes at a time ----

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

std::uint64_t load_word(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// High bit set in each byte lane equal to `byte`; lanes above the first true
// one may be flagged falsely, so only the lowest flag is meaningful.
std::uint64_t lanes_equal(std::uint64_t word, unsigned char byte) {
  const std::uint64_t x = word ^ (kOnes * byte);
  return (x - kOnes) & ~x & kHighBits;
}

std::uint64_t lanes_below(std::uint64_t word, unsigned char bound) {
  return (word - kOnes * bound) & ~word & kHighBits;
}

template <Stops stops>
std::uint64_t stop_lanes(std::uint64_t word) {
  switch (stops) {
    case Stops::StringEnd:
      return lanes_equal(word, '"') | lanes_equal(word, '\\') | lanes_below(word, 0x20);
    case Stops::PlainStringEnd:
      return lanes_equal(word, '"') | lanes_equal(word, '\\') | lanes_below(word, 0x20) | (word & kHighBits);
    case Stops::EscapeOrNonAscii:
      return lanes_equal(word, '\\') | (word & kHighBits);
  }
  return kHighBits;
}

template <Stops stops>
const char* find_by_words(const char* p, const char* end) {
  for (; end - p >= 8; p += 8) {
    const std::uint64_t mask = stop_lanes<stops>(load_word(p));
    if (mask != 0) return p + std::countr_zero(mask) / 8;
  }
  while (p < end && !is_stop<stops>(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// ---- sixty-four bytes at a time ----

#if defined(__x86_64__)

template <Stops stops>
__attribute__((target("avx2"))) __m256i stop_bytes(__m256i bytes) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i is_backslash = _mm256_cmpeq_epi8(bytes, backslash);
  switch (stops) {
    case Stops::StringEnd: {
      // Unsigned bytes <= 0x1F are those left unchanged by min(byte, 0x1F).
      const __m256i control_top = _mm256_set1_epi8(0x1F);
      const __m256i is_control = _mm256_cmpeq_epi8(_mm256_min_epu8(bytes, control_top), bytes);
      return _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, quote), is_backslash), is_control);
    }
    case Stops::PlainStringEnd: {
      // As signed bytes, control and non-ASCII bytes are exactly those below 0x20.
      const __m256i control_or_high = _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), bytes);
      return _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, quote), is_backslash), control_or_high);
    }
    case Stops::EscapeOrNonAscii:
      // movemask reads each lane's high bit: non-ASCII bytes flag themselves.
      return _mm256_or_si256(is_backslash, bytes);
  }
  return _mm256_set1_epi8(-1);
}

template <Stops stops>
__attribute__((target("avx2"))) const char* find_by_vectors(const char* p, const char* end) {
  for (; end - p >= 64; p += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const auto low_mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(stop_bytes<stops>(low)));
    const auto high_mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(stop_bytes<stops>(high)));
    const std::uint64_t mask = std::uint64_t{high_mask} << 32 | low_mask;
    if (mask != 0) return p + std::countr_zero(mask);
  }
  return find_by_words<stops>(p, end);
}

#endif

template <Stops stops>
const char* find(const char* p, const char* end) {
#if defined(__x86_64__)
  if (support::vector_paths_enabled()) return find_by_vectors<stops>(p, end);
#endif
  return find_by_words<stops>(p, end);
}

}  // namespace

const char* find_string_stop(const char* p, const char* end) { return find<Stops::StringEnd>(p, end); }

const char* find_plain_string_stop(const char* p, const char* end) {
  return find<Stops::PlainStringEnd>(p, end);
}

const char* find_escape_or_non_ascii(const char* p, const char* end) {
  return find<Stops::EscapeOrNonAscii>(p, end);
}

}  // namespace silk::conversion
