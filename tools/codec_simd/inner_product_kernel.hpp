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

namespace silk::codec_simd {

// Vectors at least one step long end with one more step over their last
// kWidth values, the ones the steps before took masked off: `keep` from
// kWidth - count on is -1 for the last `count` lanes.
template <class Isa>
struct TailMask {
  static constexpr auto table = [] {
    struct {
      std::int16_t lanes[2 * Isa::kWidth] = {};
    } mask;
    for (int i = Isa::kWidth; i < 2 * Isa::kWidth; ++i) mask.lanes[i] = -1;
    return mask;
  }();
  static const std::int16_t* keep_last(int count) { return table.lanes + count; }
};

template <class Isa>
SKP_int32 inner_product_32(const SKP_int16* a, const SKP_int16* b, int length) {
  typename Isa::Vector sums = Isa::zero();
  int i = 0;
  for (; i + Isa::kWidth <= length; i += Isa::kWidth) {
    sums = Isa::add32(sums, Isa::pair_sums(a + i, b + i));
  }
  if (i < length && i > 0) {
    const int start = length - Isa::kWidth;
    sums = Isa::add32(sums, Isa::pair_sums_kept(a + start, b + start, TailMask<Isa>::keep_last(length - i)));
    i = length;
  }
  std::uint32_t sum = Isa::sum32(sums);
  for (; i < length; ++i) sum += static_cast<std::uint32_t>(a[i] * b[i]);
  return static_cast<SKP_int32>(sum);
}

template <class Isa>
SKP_int64 inner_product_64(const SKP_int16* a, const SKP_int16* b, int length) {
  typename Isa::Vector sums = Isa::zero();
  typename Isa::Vector wrapped = Isa::zero();  // per lane, minus the count of 2^31 read as -2^31
  int i = 0;
  for (; i + Isa::kWidth <= length; i += Isa::kWidth) {
    const typename Isa::Vector pairs = Isa::pair_sums(a + i, b + i);
    wrapped = Isa::add32(wrapped, Isa::equal32(pairs, INT32_MIN));
    sums = Isa::add64(sums, Isa::add64(Isa::widen_low(pairs), Isa::widen_high(pairs)));
  }
  if (i < length && i > 0) {
    const int start = length - Isa::kWidth;
    const typename Isa::Vector pairs =
        Isa::pair_sums_kept(a + start, b + start, TailMask<Isa>::keep_last(length - i));
    wrapped = Isa::add32(wrapped, Isa::equal32(pairs, INT32_MIN));
    sums = Isa::add64(sums, Isa::add64(Isa::widen_low(pairs), Isa::widen_high(pairs)));
    i = length;
  }
  const std::uint32_t wrapped_count = -Isa::sum32(wrapped);
  std::uint64_t sum = Isa::sum64(sums) + (static_cast<std::uint64_t>(wrapped_count) << 32);
  for (; i < length; ++i) sum += static_cast<std::uint64_t>(static_cast<std::int64_t>(a[i] * b[i]));
  return static_cast<SKP_int64>(sum);
}

}  // namespace silk::codec_simd
