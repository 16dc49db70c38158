// The inner products of two 16-bit vectors that the pitch search, the
// autocorrelations, Burg's analysis and the covariance matrices call, summed
// a vector of products at a time. The 32-bit sum wraps as the codec's does,
// so the order of the additions does not change it. The 64-bit sum is exact:
// a multiply-add of two pairs fits 32 bits but for one case, both pairs
// -32768 * -32768, whose 2^31 reads back as -2^31; those lanes are counted
// and 2^32 added back per count.
#pragma once

#include <cstdint>

#include "codec_simd/codec_kernels.hpp"
#include "codec_simd/int32_lanes.hpp"

namespace silk::codec_simd {

// Vectors at least one step long end with one more step over their last
// kWidth values, the ones the steps before took masked off: `keep` from
// kWidth - count on is -1 for the last `count` lanes.
template <class Lanes>
struct TailMask {
  static constexpr int kWidth = 2 * Lanes::kCount;  // 16-bit values a vector
  static constexpr auto table = [] {
    struct {
      std::int16_t lanes[2 * kWidth] = {};
    } mask;
    for (int i = kWidth; i < 2 * kWidth; ++i) mask.lanes[i] = -1;
    return mask;
  }();
  static const std::int16_t* keep_last(int count) { return table.lanes + count; }
};

template <class Lanes>
SKP_int32 inner_product_32(const SKP_int16* a, const SKP_int16* b, int length) {
  constexpr int kWidth = TailMask<Lanes>::kWidth;
  typename Lanes::Vec sums = Lanes::zero();
  int i = 0;
  for (; i + kWidth <= length; i += kWidth) {
    sums = Lanes::add(sums, Lanes::pair_products(a + i, b + i));
  }
  if (i < length && i > 0) {
    const int start = length - kWidth;
    sums = Lanes::add(sums, Lanes::pair_products_kept(a + start, b + start, TailMask<Lanes>::keep_last(length - i)));
    i = length;
  }
  std::uint32_t sum = static_cast<std::uint32_t>(Lanes::sum(sums));
  for (; i < length; ++i) sum += static_cast<std::uint32_t>(a[i] * b[i]);
  return static_cast<SKP_int32>(sum);
}

template <class Lanes>
SKP_int64 inner_product_64(const SKP_int16* a, const SKP_int16* b, int length) {
  constexpr int kWidth = TailMask<Lanes>::kWidth;
  const typename Lanes::Vec wrap = Lanes::broadcast(INT32_MIN);
  typename Lanes::Wide sums = Lanes::wide_zero();
  typename Lanes::Vec wrapped = Lanes::zero();  // per lane, minus the count of 2^31 read as -2^31
  int i = 0;
  for (; i + kWidth <= length; i += kWidth) {
    const typename Lanes::Vec pairs = Lanes::pair_products(a + i, b + i);
    wrapped = Lanes::add(wrapped, Lanes::equal(pairs, wrap));
    sums = Lanes::add_wide(sums, pairs);
  }
  if (i < length && i > 0) {
    const int start = length - kWidth;
    const typename Lanes::Vec pairs =
        Lanes::pair_products_kept(a + start, b + start, TailMask<Lanes>::keep_last(length - i));
    wrapped = Lanes::add(wrapped, Lanes::equal(pairs, wrap));
    sums = Lanes::add_wide(sums, pairs);
    i = length;
  }
  const std::uint32_t wrapped_count = -static_cast<std::uint32_t>(Lanes::sum(wrapped));
  std::uint64_t sum =
      static_cast<std::uint64_t>(Lanes::sum_wide(sums)) + (static_cast<std::uint64_t>(wrapped_count) << 32);
  for (; i < length; ++i) sum += static_cast<std::uint64_t>(static_cast<std::int64_t>(a[i] * b[i]));
  return static_cast<SKP_int64>(sum);
}

}  // namespace silk::codec_simd

namespace silk::codec_simd::SILK_LEVEL {

SKP_int32 inner_prod_aligned(const SKP_int16* const inVec1, const SKP_int16* const inVec2, const SKP_int len) {
  return inner_product_32<Int32Lanes>(inVec1, inVec2, len);
}

SKP_int64 inner_prod16_aligned_64(const SKP_int16* inVec1, const SKP_int16* inVec2, const SKP_int len) {
  return inner_product_64<Int32Lanes>(inVec1, inVec2, len);
}

}  // namespace silk::codec_simd::SILK_LEVEL
