// The K smallest of `length` values, in increasing order with their indices, as the
// codec's partial insertion sort leaves them: the first K of a stable sort
// (a value moves in front of another only when strictly smaller). The codec's
// multi-stage NLSF search keeps 16 of about 128 candidates, so nearly all the
// time goes into testing the values past the first K against the current
// K-th. Here a block of values is tested at once against it; only the values
// that were smaller, in their order, are tested again (an earlier one in the
// block may have lowered the K-th) and inserted as the codec inserts them.
// The values past K are never written, as in the codec.
#pragma once

#include <cstdint>

#include "codec_simd/codec_kernels.hpp"
#include "codec_simd/int32_lanes.hpp"

namespace silk::codec_simd {
namespace {

// Inserts `value` (the input's `position`-th) among the sorted first `last`
// values, behind those it is not smaller than, shifting the rest up by one.
inline void insert_behind_equals(SKP_int32* a, SKP_int* index, int last, SKP_int32 value, int position) {
  int j = last - 1;
  for (; j >= 0 && value < a[j]; --j) {
    a[j + 1] = a[j];
    index[j + 1] = index[j];
  }
  a[j + 1] = value;
  index[j + 1] = position;
}

// `below(values, bound)`: a bit per value of a block of `Width` that is
// smaller than `bound`, the first value in bit 0.
template <int Width, class Below>
inline void insertion_sort_increasing(SKP_int32* a, SKP_int* index, int length, int K, Below below) {
  index[0] = 0;
  for (int i = 1; i < K; ++i) insert_behind_equals(a, index, i, a[i], i);
  int i = K;
  for (; i + Width <= length; i += Width) {
    for (unsigned hits = below(a + i, a[K - 1]); hits != 0; hits &= hits - 1) {
      const int position = i + __builtin_ctz(hits);
      const SKP_int32 value = a[position];
      if (value < a[K - 1]) insert_behind_equals(a, index, K - 1, value, position);
    }
  }
  for (; i < length; ++i) {
    if (a[i] < a[K - 1]) insert_behind_equals(a, index, K - 1, a[i], i);
  }
}

// Where at most 16 values are kept (the codec keeps 16 or fewer), they and
// their indices stay in registers during the scan: `Kept` holds 16 lanes
// (Kept::load, Kept::store) and puts a value in with a few shuffles and
// blends (Kept::insert) instead of a loop that moves one value a step. A
// value not smaller than the K-th lands past lane K - 1 and so changes
// nothing the codec keeps; testing it first only saves the work.
template <class Kept, int Width, class Below>
inline void partial_sort_in_registers(SKP_int32* a, SKP_int* index, int length, int K, Below below) {
  index[0] = 0;
  for (int i = 1; i < K; ++i) insert_behind_equals(a, index, i, a[i], i);
  alignas(32) std::int32_t kept[16] = {}, kept_index[16] = {};
  for (int k = 0; k < K; ++k) {
    kept[k] = a[k];
    kept_index[k] = index[k];
  }
  Kept keys = Kept::load(kept), indices = Kept::load(kept_index);
  SKP_int32 kth = kept[K - 1];
  bool moved = false;
  const auto take = [&](int position) {
    if (a[position] < kth) {
      Kept::insert(keys, indices, a[position], position);
      Kept::store(kept, keys);
      kth = kept[K - 1];
      moved = true;
    }
  };
  int i = K;
  for (; i + Width <= length; i += Width) {
    for (unsigned hits = below(a + i, kth); hits != 0; hits &= hits - 1) take(i + __builtin_ctz(hits));
  }
  for (; i < length; ++i) take(i);
  if (!moved) return;
  Kept::store(kept_index, indices);
  for (int k = 0; k < K; ++k) {
    a[k] = kept[k];
    index[k] = kept_index[k];
  }
}

// A bit per value of a vector of them that is smaller than `bound`, the
// first value in bit 0.
template <class Lanes>
inline unsigned smaller_than(const SKP_int32* values, SKP_int32 bound) {
  return Lanes::mask_bits(Lanes::greater(Lanes::broadcast(bound), Lanes::load(values)));
}

// 16 values in vectors of Lanes, kept for partial_sort_in_registers.
template <class Lanes>
struct Kept16 {
  static constexpr int kVectors = 16 / Lanes::kCount;
  typename Lanes::Vec lanes[kVectors];

  static Kept16 load(const std::int32_t* from) {
    Kept16 kept;
    for (int r = 0; r < kVectors; ++r) kept.lanes[r] = Lanes::load(from + Lanes::kCount * r);
    return kept;
  }
  static void store(std::int32_t* to, const Kept16& from) {
    for (int r = 0; r < kVectors; ++r) Lanes::store(to + Lanes::kCount * r, from.lanes[r]);
  }

  // Lane j: the value below it if that is larger than `value`, else `value`
  // where the lane's own is larger, else its own: the codec's insertion
  // (equal values stay in front of the new one), the 16th value falling out.
  static void insert(Kept16& keys, Kept16& indices, SKP_int32 value, int position) {
    const typename Lanes::Vec v = Lanes::broadcast(value);
    const typename Lanes::Vec p = Lanes::broadcast(position);
    typename Lanes::Vec key_below = Lanes::broadcast(INT32_MIN), index_below = p;
    for (int r = 0; r < kVectors; ++r) {
      const typename Lanes::Vec key = keys.lanes[r], index = indices.lanes[r];
      const typename Lanes::Vec keys_up = Lanes::shifted_up(key, key_below);
      const typename Lanes::Vec indices_up = Lanes::shifted_up(index, index_below);
      const typename Lanes::Vec own = Lanes::greater(key, v), up = Lanes::greater(keys_up, v);
      keys.lanes[r] = Lanes::select(Lanes::select(key, v, own), keys_up, up);
      indices.lanes[r] = Lanes::select(Lanes::select(index, p, own), indices_up, up);
      key_below = key;
      index_below = index;
    }
  }
};

}  // namespace
}  // namespace silk::codec_simd

namespace silk::codec_simd::SILK_LEVEL {

void insertion_sort_increasing(SKP_int32* a, SKP_int* index, const SKP_int length, const SKP_int K) {
  constexpr int kWidth = Int32Lanes::kCount;
  if (K <= 16) {
    partial_sort_in_registers<Kept16<Int32Lanes>, kWidth>(a, index, length, K, smaller_than<Int32Lanes>);
  } else {
    codec_simd::insertion_sort_increasing<kWidth>(a, index, length, K, smaller_than<Int32Lanes>);
  }
}

}  // namespace silk::codec_simd::SILK_LEVEL
