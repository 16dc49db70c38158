// The decoder's excitation pulses from the range coder: the rate level, the
// pulse count of each 16-sample block, the shell tree that splits each count,
// the least significant bits and the signs, a third of the decoder's work.
// The codec decodes each symbol with a call that loads the coder's state from
// memory, walks its table from the middle and stores the state back, and the
// walk's branches go wrong about once a symbol. Here the state stays in
// registers for the whole frame; pulse counts and shell splits are found by
// counting a padded copy of their table's entries at or below the base, 8 at
// a time; signs and least significant bits, tables of two symbols, by one
// comparison; and renormalisation reads its 0, 1 or 2 bytes without a branch.
// The symbols, their order and the coder's state and error code after a
// failure are the codec's, so pulses and state are the same on any stream,
// corrupt or cut short.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec_simd/codec_kernels.hpp"
#include "codec_simd/int32_lanes.hpp"

namespace silk::codec_simd {
namespace {

// A cumulative table copied to a fixed width, padded with its last entry
// (0xFFFF), so that a symbol can be found by counting the entries at or below
// the base without reading past the codec's table: `exact` only where the
// codec's table is one the count reads as the codec's search does (it starts
// at 0, ends at 0xFFFF and never falls); elsewhere the search runs instead.
template <int Width>
struct PaddedCdf {
  SKP_uint16 entries[Width];
  bool exact = false;

  void copy(const SKP_uint16* cdf, int count) {
    if (count > Width || cdf[0] != 0 || cdf[count - 1] != 0xFFFF) return;
    for (int j = 0; j < Width; ++j) entries[j] = j < count ? cdf[j] : 0xFFFF;
    for (int j = 1; j < count; ++j) {
      if (cdf[j] < cdf[j - 1]) return;
    }
    exact = true;
  }
};

// The shell tables by level and parent count (a level's table holds the
// counts up to its largest, each p + 2 entries long), and the pulse-count
// tables by rate level. The splits the codec's tables allow never give a
// child more pulses than the next level's table holds.
struct PaddedTables {
  PaddedCdf<8> shell0[MAX_PULSES + 1];
  PaddedCdf<16> shell1[MAX_PULSES + 1];
  PaddedCdf<16> shell2[MAX_PULSES + 1];
  PaddedCdf<24> shell3[MAX_PULSES + 1];
  PaddedCdf<24> sums[N_RATE_LEVELS];

  PaddedTables() {
    for (int p = 1; p <= MAX_PULSES; ++p) {
      copy_shell(shell0[p], SKP_Silk_shell_code_table0, p);
      copy_shell(shell1[p], SKP_Silk_shell_code_table1, p);
      copy_shell(shell2[p], SKP_Silk_shell_code_table2, p);
      copy_shell(shell3[p], SKP_Silk_shell_code_table3, p);
    }
    for (int level = 0; level < N_RATE_LEVELS; ++level) {
      sums[level].copy(SKP_Silk_pulses_per_block_CDF[level], MAX_PULSES + 3);
    }
  }

  template <int Width, std::size_t Size>
  static void copy_shell(PaddedCdf<Width>& padded, const SKP_uint16 (&table)[Size], int p) {
    const int offset = SKP_Silk_shell_code_table_offsets[p];
    if (offset + p + 2 <= static_cast<int>(Size)) padded.copy(&table[offset], p + 2);
  }
};

const PaddedTables kPaddedTables;

// 1 where a < b, else 0, computed without a branch.
inline std::uint32_t below(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::uint32_t>((std::uint64_t{a} - b) >> 63);
}

class RangeDecoder {
 public:
  explicit RangeDecoder(const SKP_Silk_range_coder_state& state)
      : base_(state.base_Q32),
        range_(state.range_Q16),
        index_(state.bufferIx),
        length_(state.bufferLength),
        error_(state.error),
        buffer_(&state.buffer[4]) {}

  // A failed symbol leaves the state as the last good one left it, as the
  // codec's does, so storing it back is always right.
  void store(SKP_Silk_range_coder_state& state) const {
    state.base_Q32 = base_;
    state.range_Q16 = range_;
    state.bufferIx = index_;
    state.error = error_;
  }

  // The codec's search: from `index` down or up the cumulative table until
  // the interval holding the base is found, or the table's end is passed.
  [[gnu::noinline]] int decode(const SKP_uint16* cdf, int index) {
    if (error_ != 0) return 0;
    std::uint32_t high = cdf[index];
    std::uint32_t low;
    if (range_ * high > base_) {
      for (;;) {
        low = cdf[--index];
        if (range_ * low <= base_) break;
        high = low;
        if (high == 0) return fail(RANGE_CODER_CDF_OUT_OF_RANGE);
      }
    } else {
      for (;;) {
        low = high;
        high = cdf[++index];
        if (range_ * high > base_) {
          --index;
          break;
        }
        if (high == 0xFFFF) return fail(RANGE_CODER_CDF_OUT_OF_RANGE);
      }
    }
    return narrow(low, high) ? index : 0;
  }

  // The same symbol without the search's unpredictable branches: the
  // entries at or below the base, counted over the padded copy. The search
  // passes the table's end exactly when the base reaches its last entry.
  // The coder keeps its range within 16 bits, so the products never wrap;
  // a state with a wider range gets the codec's search.
  template <int Width>
  [[gnu::always_inline]] int decode(const PaddedCdf<Width>& padded, const SKP_uint16* cdf, int index) {
    if (!padded.exact || range_ > 0xFFFF) [[unlikely]] return decode(cdf, index);
    if (error_ != 0) return 0;
    if (range_ * 0xFFFFu <= base_) return fail(RANGE_CODER_CDF_OUT_OF_RANGE);
    const int symbol = count_at_or_below(padded);
    return narrow(padded.entries[symbol], padded.entries[symbol + 1]) ? symbol : 0;
  }

  // A table {0, split, 0xFFFF} searched from its middle: one comparison
  // picks the symbol, the search's end test only applies to symbol 1.
  [[gnu::always_inline]] int decode_binary(std::uint32_t split) {
    if (error_ != 0) return 0;
    const std::uint32_t at_split = range_ * split;
    const std::uint32_t at_top = range_ * 0xFFFFu;
    const std::uint32_t symbol = 1 - below(base_, at_split);
    if ((symbol & (1 - below(base_, at_top))) != 0) return fail(RANGE_CODER_CDF_OUT_OF_RANGE);
    // The products at the interval's ends are those just computed.
    const std::uint32_t take = 0u - symbol;
    const std::uint32_t at_low = at_split & take;
    const std::uint32_t at_high = at_split + ((at_top - at_split) & take);
    return renormalise(base_ - at_low, at_high - at_low) ? static_cast<int>(symbol) : 0;
  }

 private:
  // The entries from the second on whose product with the range is at or
  // below the base, a vector of them at a time where a vector holds eight;
  // with four to a vector the compiler's code for the plain loop is faster
  // (4 % on the decoder at sse4.1).
  template <int Width>
  int count_at_or_below(const PaddedCdf<Width>& padded) const {
    using Lanes = Int32Lanes;
    int count = 0;
    if constexpr (Lanes::kCount < 8) {
      for (int j = 1; j < Width; ++j) count += static_cast<int>(1 - below(base_, range_ * padded.entries[j]));
    } else {
      static_assert(Width % Lanes::kCount == 0);
      const Lanes::Vec range = Lanes::broadcast(static_cast<std::int32_t>(range_));
      const Lanes::Vec base = Lanes::broadcast(static_cast<std::int32_t>(base_));
      count = -1;  // the first entry, 0, always counts
      for (int j = 0; j < Width; j += Lanes::kCount) {
        const Lanes::Vec products = Lanes::mul(Lanes::load_widened16(&padded.entries[j]), range);
        const Lanes::Vec at_or_below = Lanes::equal(Lanes::max_unsigned(products, base), base);
        count += __builtin_popcount(Lanes::mask_bits(at_or_below));
      }
    }
    return count;
  }

  // Narrows the interval to [low, high) and renormalises: a byte in per 8
  // bits the range lost below 2^24, while the buffer lasts. The number of
  // bytes (0, 1 or 2) is computed, not branched on.
  [[gnu::always_inline]] bool narrow(std::uint32_t low, std::uint32_t high) {
    return renormalise(base_ - range_ * low, range_ * (high - low));
  }

  [[gnu::always_inline]] bool renormalise(std::uint32_t base, std::uint32_t range_Q32) {
    const int bytes = static_cast<int>(below(range_Q32, 0x01000000u) + below(range_Q32, 0x00010000u));
    const std::uint32_t range = range_Q32 >> (16 - 8 * bytes);
    // Renormalising cannot fail, nor the range vanish, when the base lies
    // within the interval; the codec checks all the same, and so do we.
    const bool unnormalised = (std::uint64_t{base} >> (32 - 8 * bytes)) != 0;
    if (unnormalised || range == 0) {
      return fail(unnormalised ? RANGE_CODER_NORMALIZATION_FAILED : RANGE_CODER_ZERO_INTERVAL_WIDTH) != 0;
    }
    int index = index_;
    read_byte_if(bytes == 2, base, index);
    read_byte_if(bytes >= 1, base, index);
    base_ = base;
    range_ = range;
    index_ = index;
    return true;
  }

  void read_byte_if(bool wanted, std::uint32_t& base, int& index) const {
    const bool available = wanted && index < length_;
    const std::uint32_t byte = buffer_[available ? index : 0];
    base = wanted ? (base << 8) | (available ? byte : 0) : base;
    index += available ? 1 : 0;
  }

  // The symbol of a failed decoding is 0, as the codec's.
  int fail(int error) {
    error_ = error;
    return 0;
  }

  std::uint32_t base_;
  std::uint32_t range_;
  int index_;
  int length_;
  int error_;
  const SKP_uint8* buffer_;
};

// One split of the shell tree: the first child's count from the table for
// the parent's count, the second child's the rest.
template <int Width>
inline void decode_split(RangeDecoder& coder, SKP_int* first, SKP_int* second, int parent,
                         const PaddedCdf<Width> (&padded)[MAX_PULSES + 1], const SKP_uint16* table) {
  if (parent > 0) {
    *first = coder.decode(padded[parent], &table[SKP_Silk_shell_code_table_offsets[parent]], parent >> 1);
    *second = parent - *first;
  } else {
    *first = 0;
    *second = 0;
  }
}

// The 16 pulse counts of a block from its total, in the codec's order.
inline void decode_shell(RangeDecoder& coder, SKP_int* pulses0, int pulses4) {
  const PaddedTables& t = kPaddedTables;
  const SKP_uint16* table0 = SKP_Silk_shell_code_table0;
  const SKP_uint16* table1 = SKP_Silk_shell_code_table1;
  const SKP_uint16* table2 = SKP_Silk_shell_code_table2;
  SKP_int pulses3[2], pulses2[4], pulses1[8];
  decode_split(coder, &pulses3[0], &pulses3[1], pulses4, t.shell3, SKP_Silk_shell_code_table3);

  decode_split(coder, &pulses2[0], &pulses2[1], pulses3[0], t.shell2, table2);

  decode_split(coder, &pulses1[0], &pulses1[1], pulses2[0], t.shell1, table1);
  decode_split(coder, &pulses0[0], &pulses0[1], pulses1[0], t.shell0, table0);
  decode_split(coder, &pulses0[2], &pulses0[3], pulses1[1], t.shell0, table0);

  decode_split(coder, &pulses1[2], &pulses1[3], pulses2[1], t.shell1, table1);
  decode_split(coder, &pulses0[4], &pulses0[5], pulses1[2], t.shell0, table0);
  decode_split(coder, &pulses0[6], &pulses0[7], pulses1[3], t.shell0, table0);

  decode_split(coder, &pulses2[2], &pulses2[3], pulses3[1], t.shell2, table2);

  decode_split(coder, &pulses1[4], &pulses1[5], pulses2[2], t.shell1, table1);
  decode_split(coder, &pulses0[8], &pulses0[9], pulses1[4], t.shell0, table0);
  decode_split(coder, &pulses0[10], &pulses0[11], pulses1[5], t.shell0, table0);

  decode_split(coder, &pulses1[6], &pulses1[7], pulses2[3], t.shell1, table1);
  decode_split(coder, &pulses0[12], &pulses0[13], pulses1[6], t.shell0, table0);
  decode_split(coder, &pulses0[14], &pulses0[15], pulses1[7], t.shell0, table0);
}

inline void decode_pulses_fast(SKP_Silk_range_coder_state* state, SKP_Silk_decoder_control* ctrl, SKP_int q[],
                               const SKP_int frame_length) {
  RangeDecoder coder(*state);
  ctrl->RateLevelIndex = coder.decode(SKP_Silk_rate_levels_CDF[ctrl->sigtype], SKP_Silk_rate_levels_CDF_offset);

  const int blocks = frame_length / SHELL_CODEC_FRAME_LENGTH;
  SKP_int sum_pulses[MAX_NB_SHELL_BLOCKS];
  int shifts[MAX_NB_SHELL_BLOCKS];
  const int level = ctrl->RateLevelIndex;
  const int last = N_RATE_LEVELS - 1;
  for (int i = 0; i < blocks; ++i) {
    shifts[i] = 0;
    sum_pulses[i] = coder.decode(kPaddedTables.sums[level], SKP_Silk_pulses_per_block_CDF[level],
                                 SKP_Silk_pulses_per_block_CDF_offset);
    while (sum_pulses[i] == MAX_PULSES + 1) {
      ++shifts[i];
      sum_pulses[i] = coder.decode(kPaddedTables.sums[last], SKP_Silk_pulses_per_block_CDF[last],
                                   SKP_Silk_pulses_per_block_CDF_offset);
    }
  }

  for (int i = 0; i < blocks; ++i) {
    SKP_int* block = &q[i * SHELL_CODEC_FRAME_LENGTH];
    if (sum_pulses[i] > 0) {
      decode_shell(coder, block, sum_pulses[i]);
    } else {
      std::memset(block, 0, SHELL_CODEC_FRAME_LENGTH * sizeof(SKP_int));
    }
  }

  const std::uint32_t lsb_split = SKP_Silk_lsb_CDF[1];
  for (int i = 0; i < blocks; ++i) {
    SKP_int* block = &q[i * SHELL_CODEC_FRAME_LENGTH];
    for (int k = 0; shifts[i] > 0 && k < SHELL_CODEC_FRAME_LENGTH; ++k) {
      SKP_int magnitude = block[k];
      for (int j = 0; j < shifts[i]; ++j) {
        magnitude = static_cast<SKP_int>(static_cast<std::uint32_t>(magnitude) << 1);
        magnitude += coder.decode_binary(lsb_split);
      }
      block[k] = magnitude;
    }
  }

  const int sign_table =
      SKP_SMULBB(N_RATE_LEVELS - 1, SKP_LSHIFT(ctrl->sigtype, 1) + ctrl->QuantOffsetType) + ctrl->RateLevelIndex;
  const std::uint32_t sign_split = SKP_Silk_sign_CDF[sign_table];
  // Whether a pulse has a sign is as good as random: the positions of those
  // that have one are listed first, without a branch, then decoded in turn.
  int signed_at[MAX_FRAME_LENGTH];
  int count = 0;
  for (int i = 0; i < frame_length; ++i) {
    signed_at[count] = i;
    count += q[i] > 0 ? 1 : 0;
  }
  for (int k = 0; k < count; ++k) q[signed_at[k]] *= 2 * coder.decode_binary(sign_split) - 1;
  coder.store(*state);
}

}  // namespace
}  // namespace silk::codec_simd

namespace silk::codec_simd::SILK_LEVEL {

void decode_pulses(SKP_Silk_range_coder_state* psRC, SKP_Silk_decoder_control* psDecCtrl, SKP_int q[],
                        const SKP_int frame_length) {
  decode_pulses_fast(psRC, psDecCtrl, q, frame_length);
}

}  // namespace silk::codec_simd::SILK_LEVEL
