// Each vector version of a codec function against the codec's own scalar
// version: the same outputs and the same state afterwards, value for value.
// The tests run once per level of the kernel tables (codec_kernels.hpp); a
// level this process cannot run, or a function without a version of its own
// at a level, is reported skipped by name.
//
// Seven rounds in eight drive the inputs, states and coefficients to the ends
// of their ranges on purpose (16-bit values at and next to ±32767, 32-bit
// states past ±2^30 and at ±2^31), so that a fault that shows only there
// fails most rounds; the eighth draws values as the codec makes them. Every
// round runs, and a failure says how many rounds differed and shows the
// first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "codec_simd/codec_kernels.hpp"
#include "codec_simd/simd_level.hpp"

namespace silk::codec_simd {

// Names the level in test names and messages.
static void PrintTo(SimdLevel level, std::ostream* out) { *out << level_name(level); }

namespace {

// The version of `family` at this test's level, or the test is skipped.
#define VERSION_AT_LEVEL_OR_SKIP(variable, family)                                                        \
  const auto variable = (family).at(GetParam());                                                          \
  if (variable == nullptr) {                                                                              \
    GTEST_SKIP() << (family).name << " has no " << level_name(GetParam()) << " version of its own";       \
  }

class CodecKernels : public ::testing::TestWithParam<SimdLevel> {
 protected:
  void SetUp() override {
    if (!level_runs(GetParam())) {
      GTEST_SKIP() << "level " << level_name(GetParam()) << " skipped: "
                   << "this process runs up to " << level_name(detected_level())
                   << " (the CPU's best, capped by SILK_CODEC_SIMD)";
    }
  }

  void TearDown() override {
    if (differing_ > 0) {
      ADD_FAILURE() << differing_ << " of " << rounds_ << " rounds differ at " << level_name(GetParam());
    }
  }

  // Counts a round; the first that differs is shown in detail by `show`.
  void tally(bool same, const std::function<void()>& show) {
    ++rounds_;
    if (!same && differing_++ == 0) show();
  }

  // Rounds that drive values to the ends of their ranges.
  static bool at_edges(int round) { return round % 8 != 0; }

  // Mostly full-range values, now and then an extreme one.
  std::int16_t sample() {
    switch (between(0, 9)) {
      case 0: return INT16_MIN;
      case 1: return INT16_MAX;
      default: return static_cast<std::int16_t>(between(INT16_MIN, INT16_MAX));
    }
  }
  // At an end of the 16-bit range, or within 1024 of one; now and then anywhere.
  std::int16_t edge_sample() {
    switch (between(0, 7)) {
      case 0: return INT16_MAX;
      case 1: return INT16_MIN;
      case 2: return -INT16_MAX;
      case 3:
      case 4: return static_cast<std::int16_t>(between(INT16_MAX - 1023, INT16_MAX));
      case 5:
      case 6: return static_cast<std::int16_t>(between(INT16_MIN, INT16_MIN + 1023));
      default: return static_cast<std::int16_t>(between(INT16_MIN, INT16_MAX));
    }
  }
  // Past ±2^30, mostly close to ±2^31; now and then anywhere.
  std::int32_t edge_word() {
    switch (between(0, 7)) {
      case 0: return INT32_MAX;
      case 1: return INT32_MIN;
      case 2:
      case 3: return between(INT32_MAX - (1 << 24), INT32_MAX);
      case 4:
      case 5: return between(INT32_MIN, INT32_MIN + (1 << 24));
      case 6: return between(0, 1) == 0 ? between(1 << 30, INT32_MAX) : between(INT32_MIN, -(1 << 30));
      default: return between(INT32_MIN, INT32_MAX);
    }
  }
  std::vector<std::int16_t> samples(std::size_t count, bool edges = false) {
    std::vector<std::int16_t> values(count);
    for (auto& value : values) value = edges ? edge_sample() : sample();
    return values;
  }
  std::vector<SKP_int32> edge_words(std::size_t count) {
    std::vector<SKP_int32> values(count);
    for (auto& value : values) value = edge_word();
    return values;
  }
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  // A filter's state as a call finds it: the edge values, zeros (a new
  // stream) one round in five, else anything, up to the widest every third round.
  std::vector<SKP_int32> filter_state(std::size_t count, int round, bool edges) {
    if (edges) return edge_words(count);
    std::vector<SKP_int32> values(count);
    const int bound = round % 3 == 0 ? INT32_MAX : 1 << 26;
    if (round % 5 != 0) {
      for (auto& value : values) value = between(-bound, bound);
    }
    return values;
  }

  std::mt19937 random_{20261216};
  int rounds_ = 0;
  int differing_ = 0;
};

TEST_P(CodecKernels, CodebookErrorsMatch) {
  VERSION_AT_LEVEL_OR_SKIP(nlsf_vq_sum_error, kNlsfVqSumError);
  for (int round = 0; round < 2400; ++round) {
    const bool edges = at_edges(round);
    const int order = round % 5 == 0 ? 10 : 16;
    const int vectors = between(1, 3);
    const int codebook_size = between(1, 130);
    std::vector<SKP_int> input(static_cast<std::size_t>(vectors * order));
    std::vector<SKP_int> weights(input.size());
    // Inputs may leave the 16-bit range: the codec's multiply sees the low half only.
    for (auto& value : input) {
      value = edges ? edge_sample() : round % 7 == 0 ? between(-70000, 70000) : between(0, 32767);
    }
    for (auto& value : weights) {
      value = edges ? edge_sample() : round % 11 == 0 ? between(-40000, 90000) : between(0, 32767);
    }
    const std::vector<std::int16_t> codebook = samples(static_cast<std::size_t>(codebook_size * order), edges);
    std::vector<SKP_int32> expected(static_cast<std::size_t>(vectors * codebook_size));
    std::vector<SKP_int32> actual(expected.size());
    SKP_Silk_NLSF_VQ_sum_error_FIX_c(expected.data(), input.data(), weights.data(), codebook.data(), vectors,
                                     codebook_size, order);
    nlsf_vq_sum_error(actual.data(), input.data(), weights.data(), codebook.data(), vectors, codebook_size, order);
    tally(actual == expected, [&] { EXPECT_EQ(actual, expected) << "round " << round; });
  }
}

TEST_P(CodecKernels, AnalysisFilterOutputsAndStateMatch) {
  VERSION_AT_LEVEL_OR_SKIP(lpc_analysis_filter, kLpcAnalysisFilter);
  for (int round = 0; round < 2400; ++round) {
    const bool edges = at_edges(round);
    const int order = 2 * between(1, 8);
    const int length = round % 10 == 0 ? between(0, 20) : between(0, 1100);
    const std::vector<std::int16_t> input = samples(static_cast<std::size_t>(length), edges);
    // Small coefficients as the codec makes them, or any at all to reach the saturating paths.
    std::vector<std::int16_t> coefficients = samples(static_cast<std::size_t>(order), edges && round % 2 == 1);
    if (round % 2 == 0) {
      for (auto& c : coefficients) c = static_cast<std::int16_t>(c / 8);
    }
    std::vector<std::int16_t> expected_state = samples(static_cast<std::size_t>(order), edges);
    std::vector<std::int16_t> actual_state = expected_state;
    std::vector<std::int16_t> expected(static_cast<std::size_t>(length) + 1, 7);
    std::vector<std::int16_t> actual(expected.size(), 7);
    SKP_Silk_LPC_analysis_filter_c(input.data(), coefficients.data(), expected_state.data(), expected.data(), length,
                                   order);
    lpc_analysis_filter(input.data(), coefficients.data(), actual_state.data(), actual.data(), length, order);
    tally(actual == expected && actual_state == expected_state, [&] {
      EXPECT_EQ(actual, expected) << "round " << round << ", order " << order << ", length " << length;
      EXPECT_EQ(actual_state, expected_state) << "round " << round;
    });
  }
}

TEST_P(CodecKernels, MaPredictionOutputsAndStateMatch) {
  VERSION_AT_LEVEL_OR_SKIP(ma_prediction, kMaPrediction);
  for (int round = 0; round < 2400; ++round) {
    const bool edges = at_edges(round);
    const int order = 2 * between(1, 8);
    const int length = round % 10 == 0 ? between(0, 20) : between(0, 1100);
    const std::vector<std::int16_t> input = samples(static_cast<std::size_t>(length), edges);
    std::vector<std::int16_t> coefficients = samples(static_cast<std::size_t>(order), edges && round % 2 == 1);
    if (round % 2 == 0) {
      for (auto& c : coefficients) c = static_cast<std::int16_t>(c / 8);
    }
    // The state holds partial sums; the codec starts it at zero or carries it over.
    std::vector<SKP_int32> expected_state(static_cast<std::size_t>(order));
    if (edges) {
      expected_state = edge_words(expected_state.size());
    } else if (round % 3 != 0) {
      for (auto& value : expected_state) value = between(INT32_MIN / 2, INT32_MAX / 2) * 2 + between(0, 1);
    }
    std::vector<SKP_int32> actual_state = expected_state;
    std::vector<std::int16_t> expected(static_cast<std::size_t>(length) + 1, 7);
    std::vector<std::int16_t> actual(expected.size(), 7);
    SKP_Silk_MA_Prediction_c(input.data(), coefficients.data(), expected_state.data(), expected.data(), length, order);
    ma_prediction(input.data(), coefficients.data(), actual_state.data(), actual.data(), length, order);
    tally(actual == expected && actual_state == expected_state, [&] {
      EXPECT_EQ(actual, expected) << "round " << round << ", order " << order << ", length " << length;
      EXPECT_EQ(actual_state, expected_state) << "round " << round;
    });
  }
}

TEST_P(CodecKernels, WarpedAutocorrelationMatches) {
  VERSION_AT_LEVEL_OR_SKIP(warped_autocorrelation, kWarpedAutocorrelation);
  for (int round = 0; round < 2400; ++round) {
    const bool edges = at_edges(round);
    const int order = 2 * between(1, 8);
    const int length = round % 10 == 0 ? between(0, 20) : between(1, 1100);
    std::vector<std::int16_t> input = samples(static_cast<std::size_t>(length), edges);
    if (!edges && round % 3 == 0) {
      for (auto& value : input) value = static_cast<std::int16_t>(value / 64);
    }
    const auto warping = static_cast<std::int16_t>(between(0, 3) == 0 ? between(-32768, 32767) : between(0, 32767));
    std::vector<SKP_int32> expected(static_cast<std::size_t>(order) + 2, 7);
    std::vector<SKP_int32> actual(expected.size(), 7);
    SKP_int expected_scale = 0;
    SKP_int actual_scale = 0;
    SKP_Silk_warped_autocorrelation_FIX_c(expected.data(), &expected_scale, input.data(), warping, length, order);
    warped_autocorrelation(actual.data(), &actual_scale, input.data(), warping, length, order);
    tally(actual == expected && actual_scale == expected_scale, [&] {
      EXPECT_EQ(actual, expected) << "round " << round << ", order " << order << ", length " << length;
      EXPECT_EQ(actual_scale, expected_scale) << "round " << round;
    });
  }
}

TEST_P(CodecKernels, WarpedAnalysisFilterOutputsAndStateMatch) {
  VERSION_AT_LEVEL_OR_SKIP(warped_lpc_analysis_filter, kWarpedLpcAnalysisFilter);
  for (int round = 0; round < 2400; ++round) {
    const bool edges = at_edges(round);
    const int order = 2 * between(1, 8);
    const int length = round % 10 == 0 ? between(1, 20) : between(1, 1100);
    std::vector<std::int16_t> input = samples(static_cast<std::size_t>(length), edges);
    std::vector<std::int16_t> coefficients = samples(static_cast<std::size_t>(order), edges && round % 2 == 1);
    if (round % 2 == 0) {
      for (auto& c : coefficients) c = static_cast<std::int16_t>(c / 8);
    }
    const auto warping = static_cast<std::int16_t>(between(0, 3) == 0 ? between(-32768, 32767) : between(0, 32767));
    // The state carries the sections' last values over from the previous call.
    std::vector<SKP_int32> expected_state(static_cast<std::size_t>(order) + 1);
    if (edges) {
      expected_state = edge_words(expected_state.size());
    } else if (round % 3 != 0) {
      for (auto& value : expected_state) value = between(-(1 << 29), 1 << 29);
    }
    std::vector<SKP_int32> actual_state = expected_state;
    std::vector<std::int16_t> expected(static_cast<std::size_t>(length) + 1, 7);
    std::vector<std::int16_t> actual(expected.size(), 7);
    SKP_Silk_warped_LPC_analysis_filter_FIX_c(expected_state.data(), expected.data(), coefficients.data(),
                                              input.data(), warping, length, order);
    warped_lpc_analysis_filter(actual_state.data(), actual.data(), coefficients.data(), input.data(), warping, length,
                               order);
    tally(actual == expected && actual_state == expected_state, [&] {
      EXPECT_EQ(actual, expected) << "round " << round << ", order " << order << ", length " << length;
      EXPECT_EQ(actual_state, expected_state) << "round " << round;
    });
  }
}

// The decoder's synthesis filter feeds on its own outputs, so values near the
// 32-bit limits make its sums wrap: they must wrap alike. Ordinary rounds
// ramp the bound of the values from 2^10 to 2^27.
TEST_P(CodecKernels, SynthesisFilterOutputsAndStateMatch) {
  VERSION_AT_LEVEL_OR_SKIP(decode_short_term_prediction, kDecodeShortTermPrediction);
  for (int round = 0; round < 3200; ++round) {
    const bool edges = at_edges(round);
    const int order = round % 3 == 0 ? 10 : 16;
    const int length = between(1, 120);
    const std::vector<std::int16_t> coefficients = samples(static_cast<std::size_t>(order), edges);
    const int bound = round % 32 == 0 ? INT32_MAX : 1 << (10 + round / 8 % 18);
    std::vector<SKP_int32> residual(static_cast<std::size_t>(length));
    std::vector<SKP_int32> expected_state(MAX_LPC_ORDER + static_cast<std::size_t>(length));
    if (edges) {
      residual = edge_words(residual.size());
      expected_state = edge_words(expected_state.size());
    } else {
      for (auto& value : residual) value = between(-bound, bound);
      for (auto& value : expected_state) value = between(-bound, bound);
    }
    std::vector<SKP_int32> actual_state = expected_state;
    std::vector<SKP_int16> taps(coefficients.begin(), coefficients.end());
    std::vector<SKP_int32> expected(residual.size(), 7);
    std::vector<SKP_int32> actual(residual.size(), 7);
    SKP_Silk_decode_short_term_prediction_c(expected.data(), residual.data(), expected_state.data(), taps.data(),
                                            order, length);
    decode_short_term_prediction(actual.data(), residual.data(), actual_state.data(), taps.data(), order, length);
    tally(actual == expected && actual_state == expected_state, [&] {
      EXPECT_EQ(actual, expected) << "round " << round << ", order " << order << ", length " << length;
      EXPECT_EQ(actual_state, expected_state) << "round " << round;
    });
  }
}

TEST_P(CodecKernels, UpsamplerOutputsAndStateMatch) {
  VERSION_AT_LEVEL_OR_SKIP(up2_hq, kUp2Hq);
  for (int round = 0; round < 2400; ++round) {
    const bool edges = at_edges(round);
    const int length = round % 10 == 0 ? between(0, 3) : between(1, 480);
    const std::vector<std::int16_t> input = samples(static_cast<std::size_t>(length), edges);
    std::vector<SKP_int32> expected_state = filter_state(6, round, edges);
    std::vector<SKP_int32> actual_state = expected_state;
    std::vector<SKP_int16> expected(2 * static_cast<std::size_t>(length) + 1, 7);
    std::vector<SKP_int16> actual(expected.size(), 7);
    SKP_Silk_resampler_private_up2_HQ_c(expected_state.data(), expected.data(), input.data(), length);
    up2_hq(actual_state.data(), actual.data(), input.data(), length);
    tally(actual == expected && actual_state == expected_state, [&] {
      EXPECT_EQ(actual, expected) << "round " << round << ", length " << length;
      EXPECT_EQ(actual_state, expected_state) << "round " << round;
    });
  }
}

// The samples end right after the last six the codec reads, so that a read
// past them shows under AddressSanitizer.
TEST_P(CodecKernels, InterpolationOutputsMatch) {
  VERSION_AT_LEVEL_OR_SKIP(iir_fir_interpolation, kIirFirInterpolation);
  for (int round = 0; round < 2400; ++round) {
    const bool edges = at_edges(round);
    const int increment = between(0, 3) == 0 ? between(1, 200000) : between(20000, 140000);
    const int max_index = between(1, 960 << 16);
    std::vector<SKP_int16> samples = this->samples(static_cast<std::size_t>((max_index - 1) >> 16) + 6, edges);
    const std::size_t outputs = static_cast<std::size_t>((max_index - 1) / increment) + 1;
    std::vector<SKP_int16> expected(outputs + 1, 7);
    std::vector<SKP_int16> actual(expected.size(), 7);
    const SKP_int16* expected_end =
        SKP_Silk_resampler_private_IIR_FIR_INTERPOL_c(expected.data(), samples.data(), max_index, increment);
    const SKP_int16* actual_end = iir_fir_interpolation(actual.data(), samples.data(), max_index, increment);
    tally(actual_end - actual.data() == expected_end - expected.data() && actual == expected, [&] {
      EXPECT_EQ(actual_end - actual.data(), expected_end - expected.data()) << "round " << round;
      EXPECT_EQ(actual, expected) << "round " << round << ", increment " << increment;
    });
  }
}

// The decoder filters its output in place, so half the rounds pass the same
// buffer as input and output.
TEST_P(CodecKernels, HighPassFilterOutputsAndStateMatch) {
  VERSION_AT_LEVEL_OR_SKIP(biquad, kBiquad);
  for (int round = 0; round < 2400; ++round) {
    const bool edges = at_edges(round);
    const bool in_place = round % 2 == 1;
    const int length = round % 10 == 0 ? between(0, 3) : between(1, 480);
    const std::vector<std::int16_t> input = samples(static_cast<std::size_t>(length), edges);
    const std::vector<std::int16_t> b = samples(3, edges);
    const std::vector<std::int16_t> a = samples(2, edges);
    std::vector<SKP_int32> expected_state = filter_state(2, round, edges);
    std::vector<SKP_int32> actual_state = expected_state;
    std::vector<SKP_int16> expected(static_cast<std::size_t>(length) + 1, 7);
    std::vector<SKP_int16> actual(expected.size(), 7);
    if (in_place) {
      std::copy(input.begin(), input.end(), expected.begin());
      std::copy(input.begin(), input.end(), actual.begin());
    }
    SKP_Silk_biquad_c(in_place ? expected.data() : input.data(), b.data(), a.data(), expected_state.data(),
                      expected.data(), length);
    biquad(in_place ? actual.data() : input.data(), b.data(), a.data(), actual_state.data(), actual.data(), length);
    tally(actual == expected && actual_state == expected_state, [&] {
      EXPECT_EQ(actual, expected) << "round " << round << ", length " << length << (in_place ? ", in place" : "");
      EXPECT_EQ(actual_state, expected_state) << "round " << round;
    });
  }
}

// The decoder's core, from decoder states drawn at random within what the
// codec allows (frame lengths of every internal rate, both filter orders,
// lags up to the longest the rewhitening can reach, concealment just before):
// the same output, decoder state and control, compared whole.
TEST_P(CodecKernels, DecoderCoreOutputsAndStatesMatch) {
  VERSION_AT_LEVEL_OR_SKIP(decode_core, kDecodeCore);
  auto expected_state = std::make_unique<SKP_Silk_decoder_state>();
  auto actual_state = std::make_unique<SKP_Silk_decoder_state>();
  for (int round = 0; round < 1200; ++round) {
    const bool edges = at_edges(round);
    SKP_Silk_decoder_state& state = *expected_state;
    std::memset(&state, 0, sizeof state);
    state.frame_length = 20 * (8 + 4 * between(0, 4));  // 8, 12, 16, 20 or 24 kHz
    state.subfr_length = state.frame_length / NB_SUBFR;
    state.LPC_order = between(0, 1) == 0 ? 10 : 16;
    state.prev_inv_gain_Q16 = between(0, 3) == 0 ? 1 << 16 : between(1, edges ? INT16_MAX : 1 << 16);
    state.lossCnt = between(0, 2) == 0;
    state.prev_sigtype = between(0, 1);
    const int max_lag = state.frame_length - state.LPC_order - LTP_ORDER / 2;
    state.lagPrev = between(LTP_ORDER, max_lag);
    for (auto& value : state.outBuf) value = edges ? edge_sample() : sample();
    for (auto& value : state.sLTP_Q16) value = edges ? edge_word() : between(-(1 << 26), 1 << 26);
    for (auto& value : state.sLPC_Q14) value = edges ? edge_word() : between(-(1 << 26), 1 << 26);
    SKP_Silk_decoder_control expected_control{};
    expected_control.sigtype = between(0, 1);
    expected_control.QuantOffsetType = between(0, 1);
    expected_control.NLSFInterpCoef_Q2 = between(0, 4);
    expected_control.Seed = between(INT32_MIN, INT32_MAX);
    expected_control.LTP_scale_Q14 = between(0, 1) == 0 ? between(0, 1 << 14) : sample();
    for (int k = 0; k < NB_SUBFR; ++k) {
      expected_control.pitchL[k] = between(LTP_ORDER, max_lag);
      expected_control.Gains_Q16[k] = edges ? edge_word() : between(1, 1 << 24);
    }
    for (auto& row : expected_control.PredCoef_Q12) {
      for (auto& value : row) value = edges ? edge_sample() : static_cast<SKP_int16>(between(-4096, 4096));
    }
    for (auto& value : expected_control.LTPCoef_Q14) value = edges ? edge_sample() : sample();
    std::vector<SKP_int> pulses(MAX_FRAME_LENGTH);
    for (auto& value : pulses) value = edges && between(0, 7) == 0 ? between(-32768, 32767) : between(-20, 20);
    std::memcpy(actual_state.get(), expected_state.get(), sizeof state);
    SKP_Silk_decoder_control actual_control;
    std::memcpy(&actual_control, &expected_control, sizeof actual_control);
    std::vector<SKP_int16> expected(MAX_FRAME_LENGTH + 1, 7);
    std::vector<SKP_int16> actual(expected.size(), 7);

    SKP_Silk_decode_core_c(expected_state.get(), &expected_control, expected.data(), pulses.data());
    decode_core(actual_state.get(), &actual_control, actual.data(), pulses.data());
    const bool same_state = std::memcmp(actual_state.get(), expected_state.get(), sizeof state) == 0;
    const bool same_control = std::memcmp(&actual_control, &expected_control, sizeof actual_control) == 0;
    tally(actual == expected && same_state && same_control, [&] {
      EXPECT_EQ(actual, expected) << "round " << round << ", frame " << state.frame_length << ", order "
                                  << state.LPC_order;
      EXPECT_TRUE(same_state) << "round " << round << ": the decoder states differ";
      EXPECT_TRUE(same_control) << "round " << round << ": the controls differ";
    });
  }
}

// The inner products, at lengths around the vector widths and at the pitch
// search's and the analyses' own, from any offset. Edge rounds include runs
// of -32768 in both vectors, whose pairs of products reach 2^31.
TEST_P(CodecKernels, InnerProductsMatch) {
  VERSION_AT_LEVEL_OR_SKIP(inner_prod_aligned, kInnerProduct);
  VERSION_AT_LEVEL_OR_SKIP(inner_prod16_aligned_64, kInnerProduct64);
  static constexpr int kLengths[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 23, 31, 32, 33, 40, 63, 64, 65, 80, 120, 160, 240, 480};
  for (int round = 0; round < 2400; ++round) {
    const bool edges = at_edges(round);
    const int length = round % 3 == 0 ? between(0, 700) : kLengths[round % std::size(kLengths)];
    const auto offset = static_cast<std::size_t>(between(0, 15));
    std::vector<std::int16_t> a = samples(static_cast<std::size_t>(length) + offset, edges);
    std::vector<std::int16_t> b = samples(a.size(), edges);
    if (edges && round % 4 == 1) {
      std::fill(a.begin(), a.end(), INT16_MIN);
      for (auto& value : b) value = between(0, 3) == 0 ? edge_sample() : INT16_MIN;
    }
    const SKP_int16* x = a.data() + offset;
    const SKP_int16* y = round % 5 == 0 ? x : b.data() + offset;  // energies pass one vector twice
    const SKP_int32 expected = SKP_Silk_inner_prod_aligned_c(x, y, length);
    const SKP_int32 actual = inner_prod_aligned(x, y, length);
    const SKP_int64 expected_64 = SKP_Silk_inner_prod16_aligned_64_c(x, y, length);
    const SKP_int64 actual_64 = inner_prod16_aligned_64(x, y, length);
    tally(actual == expected && actual_64 == expected_64, [&] {
      EXPECT_EQ(actual, expected) << "round " << round << ", length " << length;
      EXPECT_EQ(actual_64, expected_64) << "round " << round << ", length " << length;
    });
  }
}

// The LTP codebook search over codebooks of the codec's sizes and around the
// vector widths, with weights and inputs at their ends. Some rounds repeat
// one codebook vector and its rate throughout, so that every vector ties and
// the first must win; the index is left as found when no error is below the
// largest 32-bit value, as the codec leaves it.
TEST_P(CodecKernels, LtpCodebookSearchMatches) {
  VERSION_AT_LEVEL_OR_SKIP(vq_wmat_ec, kVqWMatEc);
  static constexpr int kSizes[] = {10, 20, 40, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 0};
  for (int round = 0; round < 2400; ++round) {
    const bool edges = at_edges(round);
    const int size = round % 4 == 3 ? between(0, 70) : kSizes[round % std::size(kSizes)];
    const bool ties = round % 5 == 2;
    const std::vector<std::int16_t> input = samples(LTP_ORDER, edges);
    std::vector<SKP_int32> weights(LTP_ORDER * LTP_ORDER);
    for (auto& value : weights) value = edges ? edge_word() : between(-(1 << 24), 1 << 24);
    std::vector<std::int16_t> codebook = samples(static_cast<std::size_t>(size * LTP_ORDER), edges);
    std::vector<std::int16_t> rates = samples(static_cast<std::size_t>(size), edges);
    if (ties) {
      for (std::size_t i = LTP_ORDER; i < codebook.size(); ++i) codebook[i] = codebook[i - LTP_ORDER];
      std::fill(rates.begin(), rates.end(), rates.empty() ? 0 : rates[0]);
    }
    const SKP_int mu = edges ? between(INT32_MIN, INT32_MAX) : between(0, 1 << 12);
    SKP_int expected_index = -7;
    SKP_int actual_index = -7;
    SKP_int32 expected = 0;
    SKP_int32 actual = 0;
    SKP_Silk_VQ_WMat_EC_FIX_c(&expected_index, &expected, input.data(), weights.data(), codebook.data(),
                              rates.data(), mu, size);
    vq_wmat_ec(&actual_index, &actual, input.data(), weights.data(), codebook.data(), rates.data(), mu, size);
    tally(actual_index == expected_index && actual == expected, [&] {
      EXPECT_EQ(actual_index, expected_index) << "round " << round << ", size " << size << (ties ? ", ties" : "");
      EXPECT_EQ(actual, expected) << "round " << round << ", size " << size;
    });
  }
}

// The Schur recursion at every order up to the codec's largest, from the
// autocorrelations of signals (edge rounds: full-scale and near-periodic
// ones, whose residual energy all but vanishes), scaled to between 20 and
// 31 bits and with a little white noise, as the analysis passes them; and
// now and then with no energy at all, which the codec answers with zeros.
// (Correlations no signal could have make the codec itself divide by zero.)
TEST_P(CodecKernels, SchurRecursionMatches) {
  VERSION_AT_LEVEL_OR_SKIP(schur64, kSchur64);
  for (int round = 0; round < 2400; ++round) {
    const bool edges = at_edges(round);
    const int order = round % 3 == 0 ? 16 : between(0, SKP_Silk_MAX_ORDER_LPC);
    std::vector<std::int16_t> signal = samples(static_cast<std::size_t>(between(64, 480)), edges);
    if (edges && round % 4 == 1) {
      const auto period = static_cast<std::size_t>(between(1, 20));
      for (std::size_t i = period; i < signal.size(); ++i) signal[i] = signal[i - period];
    }
    std::vector<std::int64_t> lags(static_cast<std::size_t>(order) + 1);
    for (std::size_t k = 0; k < lags.size(); ++k) {
      for (std::size_t i = k; i < signal.size(); ++i) lags[k] += std::int64_t{signal[i]} * signal[i - k];
    }
    int bits = 0;
    while ((lags[0] >> bits) != 0) ++bits;
    const int shift = std::max(0, bits - between(20, 30));
    std::vector<SKP_int32> correlations(lags.size());
    for (std::size_t k = 0; k < lags.size(); ++k) correlations[k] = static_cast<SKP_int32>(lags[k] >> shift);
    correlations[0] += (correlations[0] >> 10) + 1;
    if (round % 50 == 7) correlations[0] = between(0, 1) == 0 ? 0 : edge_word() | INT32_MIN;
    std::vector<SKP_int32> expected(static_cast<std::size_t>(order) + 1, 7);
    std::vector<SKP_int32> actual(expected.size(), 7);
    const SKP_int32 expected_residual = SKP_Silk_schur64_c(expected.data(), correlations.data(), order);
    const SKP_int32 actual_residual = schur64(actual.data(), correlations.data(), order);
    tally(actual == expected && actual_residual == expected_residual, [&] {
      EXPECT_EQ(actual, expected) << "round " << round << ", order " << order;
      EXPECT_EQ(actual_residual, expected_residual) << "round " << round << ", order " << order;
    });
  }
}

#undef VERSION_AT_LEVEL_OR_SKIP

// Test names take letters and digits only: sse4.1 becomes sse41.
std::string level_test_name(const ::testing::TestParamInfo<SimdLevel>& level) {
  std::string name;
  for (const char* c = level_name(level.param); *c != 0; ++c) {
    if (*c != '.') name += *c;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Levels, CodecKernels, ::testing::Values(SimdLevel::sse41, SimdLevel::avx2), level_test_name);

}  // namespace
}  // namespace silk::codec_simd
