// Scalar fixed-point steps with the exact rounding of the codec's own C code.
// Built with -fwrapv: sums wrap around as the codec expects. Included by the
// kernel files only, built once per level, so everything here stays local
// to the level's file.
#pragma once

#include <cstdint>

namespace silk::codec_simd {
namespace {

// (a * low16(b)) >> 16, exactly: the 48-bit product never loses bits.
inline std::int32_t mul_w_b(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>((std::int64_t{a} * static_cast<std::int16_t>(b)) >> 16);
}
inline std::int32_t mla_w_b(std::int32_t acc, std::int32_t a, std::int32_t b) { return acc + mul_w_b(a, b); }

// (a * high16(b)) >> 16.
inline std::int32_t mul_w_t(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>((std::int64_t{a} * (b >> 16)) >> 16);
}
inline std::int32_t mla_w_t(std::int32_t acc, std::int32_t a, std::int32_t b) { return acc + mul_w_t(a, b); }

inline std::int32_t mul_b_b(std::int32_t a, std::int32_t b) {
  return std::int32_t{static_cast<std::int16_t>(a)} * static_cast<std::int16_t>(b);
}

inline std::int32_t rshift_round(std::int32_t a, int shift) {
  return shift == 1 ? (a >> 1) + (a & 1) : ((a >> (shift - 1)) + 1) >> 1;
}

// (a * b) >> 16 in the codec's two-part form: low half of b, then the rounded high half.
inline std::int32_t mul_w_w(std::int32_t a, std::int32_t b) { return mul_w_b(a, b) + a * rshift_round(b, 16); }

inline std::int32_t saturate16(std::int32_t a) { return a > 32767 ? 32767 : (a < -32768 ? -32768 : a); }

inline std::int32_t limit(std::int32_t a, std::int32_t bound1, std::int32_t bound2) {
  if (bound1 > bound2) return a > bound1 ? bound1 : (a < bound2 ? bound2 : a);
  return a > bound2 ? bound2 : (a < bound1 ? bound1 : a);
}

inline std::int32_t next_random(std::int32_t seed) {
  return static_cast<std::int32_t>(907633515U + static_cast<std::uint32_t>(seed) * 196314165U);
}

inline int min_int(int a, int b) { return a < b ? a : b; }

}  // namespace
}  // namespace silk::codec_simd
