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
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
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

// `family`: its version at this test's level (a family of kernels.def, by
// its name there), or the test is skipped.
#define VERSION_AT_LEVEL_OR_SKIP(family)                                                                  \
  const auto family = families::family.at(GetParam());                                                    \
  if (family == nullptr) {                                                                                \
    GTEST_SKIP() << families::family.name << " has no " << level_name(GetParam()) << " version of its own"; \
  }

class CodecKernels : public ::testing::TestWithParam<SimdLevel> {
 public:  // the helpers below the fixture draw their inputs with these too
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

  // Counts a round whose outputs and state afterwards must both match;
  // `where` follows the round's number in the message.
  template <class Outputs, class State>
  void tally_outputs_and_state(const Outputs& actual, const Outputs& expected, const State& actual_state,
                               const State& expected_state, int round, const std::string& where) {
    tally(actual == expected && actual_state == expected_state, [&] {
      EXPECT_EQ(actual, expected) << "round " << round << where;
      EXPECT_EQ(actual_state, expected_state) << "round " << round;
    });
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
  VERSION_AT_LEVEL_OR_SKIP(nlsf_vq_sum_error);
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

// The analysis filter and the MA prediction take the same inputs; their
// states differ (past samples for the one, partial sums for the other), and
// `make_state(order, round, edges)` draws one as a call finds it.
template <class State, class MakeState>
void expect_short_term_filter_matches(CodecKernels& test,
                                      void (*codec)(const SKP_int16*, const SKP_int16*, State*, SKP_int16*, SKP_int32,
                                                    SKP_int32),
                                      decltype(codec) version, MakeState make_state) {
  for (int round = 0; round < 2400; ++round) {
    const bool edges = test.at_edges(round);
    const int order = 2 * test.between(1, 8);
    const int length = round % 10 == 0 ? test.between(0, 20) : test.between(0, 1100);
    const std::vector<std::int16_t> input = test.samples(static_cast<std::size_t>(length), edges);
    // Small coefficients as the codec makes them, or any at all to reach the saturating paths.
    std::vector<std::int16_t> coefficients = test.samples(static_cast<std::size_t>(order), edges && round % 2 == 1);
    if (round % 2 == 0) {
      for (auto& c : coefficients) c = static_cast<std::int16_t>(c / 8);
    }
    std::vector<State> expected_state = make_state(order, round, edges);
    std::vector<State> actual_state = expected_state;
    std::vector<std::int16_t> expected(static_cast<std::size_t>(length) + 1, 7);
    std::vector<std::int16_t> actual(expected.size(), 7);
    codec(input.data(), coefficients.data(), expected_state.data(), expected.data(), length, order);
    version(input.data(), coefficients.data(), actual_state.data(), actual.data(), length, order);
    test.tally_outputs_and_state(actual, expected, actual_state, expected_state, round,
                                 fmt::format(", order {}, length {}", order, length));
  }
}

TEST_P(CodecKernels, AnalysisFilterOutputsAndStateMatch) {
  VERSION_AT_LEVEL_OR_SKIP(lpc_analysis_filter);
  const auto make_state = [&](int order, int, bool edges) { return samples(static_cast<std::size_t>(order), edges); };
  expect_short_term_filter_matches(*this, SKP_Silk_LPC_analysis_filter_c, lpc_analysis_filter, make_state);
}

TEST_P(CodecKernels, MaPredictionOutputsAndStateMatch) {
  VERSION_AT_LEVEL_OR_SKIP(ma_prediction);
  // The state holds partial sums; the codec starts it at zero or carries it over.
  const auto make_state = [&](int order, int round, bool edges) {
    std::vector<SKP_int32> state(static_cast<std::size_t>(order));
    if (edges) {
      state = edge_words(state.size());
    } else if (round % 3 != 0) {
      for (auto& value : state) value = between(INT32_MIN / 2, INT32_MAX / 2) * 2 + between(0, 1);
    }
    return state;
  };
  expect_short_term_filter_matches(*this, SKP_Silk_MA_Prediction_c, ma_prediction, make_state);
}

TEST_P(CodecKernels, WarpedAutocorrelationMatches) {
  VERSION_AT_LEVEL_OR_SKIP(warped_autocorrelation);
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
  VERSION_AT_LEVEL_OR_SKIP(warped_lpc_analysis_filter);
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
    tally_outputs_and_state(actual, expected, actual_state, expected_state, round,
                            fmt::format(", order {}, length {}", order, length));
  }
}

// The decoder's synthesis filter feeds on its own outputs, so values near the
// 32-bit limits make its sums wrap: they must wrap alike. Ordinary rounds
// ramp the bound of the values from 2^10 to 2^27.
TEST_P(CodecKernels, SynthesisFilterOutputsAndStateMatch) {
  VERSION_AT_LEVEL_OR_SKIP(decode_short_term_prediction);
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
    tally_outputs_and_state(actual, expected, actual_state, expected_state, round,
                            fmt::format(", order {}, length {}", order, length));
  }
}

TEST_P(CodecKernels, UpsamplerOutputsAndStateMatch) {
  VERSION_AT_LEVEL_OR_SKIP(up2_hq);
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
    tally_outputs_and_state(actual, expected, actual_state, expected_state, round,
                            fmt::format(", length {}", length));
  }
}

// The samples end right after the last six the codec reads, so that a read
// past them shows under AddressSanitizer.
TEST_P(CodecKernels, InterpolationOutputsMatch) {
  VERSION_AT_LEVEL_OR_SKIP(iir_fir_interpolation);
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
  VERSION_AT_LEVEL_OR_SKIP(biquad);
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
    tally_outputs_and_state(actual, expected, actual_state, expected_state, round,
                            fmt::format(", length {}{}", length, in_place ? ", in place" : ""));
  }
}

// The decoder's core, from decoder states drawn at random within what the
// codec allows (frame lengths of every internal rate, both filter orders,
// lags up to the longest the rewhitening can reach, concealment just before):
// the same output, decoder state and control, compared whole.
TEST_P(CodecKernels, DecoderCoreOutputsAndStatesMatch) {
  VERSION_AT_LEVEL_OR_SKIP(decode_core);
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

// Burg's analysis over the subframe shapes the encoder uses (orders 10 and
// 16, two or four subframes of 40 to 120 samples after the order's history)
// and any other up to the codec's bounds, at every loudness: full-scale and
// clipped signals, speech-like levels, and quiet ones down to the branches
// that keep no or negative headroom (shifts of 0 and -1 here, below that the
// codec's own version runs), silence and a lone impulse. Lengths fall on and
// next to the vector widths so that the padded last vector is exercised.
TEST_P(CodecKernels, BurgAnalysisMatches) {
  VERSION_AT_LEVEL_OR_SKIP(burg_modified);
  for (int round = 0; round < 3000; ++round) {
    const bool edges = at_edges(round);
    const int order = round % 4 == 3 ? between(1, SKP_Silk_MAX_ORDER_LPC) : (between(0, 1) == 0 ? 10 : 16);
    const int subframes = round % 4 == 2 ? between(1, 4) : (between(0, 1) == 0 ? 2 : 4);
    const int widths[] = {40, 60, 80, 120};
    int length = order + widths[between(0, 3)];
    if (round % 3 == 0) length = order + 1 + between(0, 2 * 8 + 1);  // short: on and around 4, 8 and 16
    if (round % 5 == 0) length = between(order + 1, 544 / subframes);
    std::vector<std::int16_t> x = samples(static_cast<std::size_t>(length * subframes), edges);
    const int quietness = round % 6 == 0 ? 0 : between(0, 15);  // right shift of every sample
    for (auto& value : x) value = static_cast<std::int16_t>(value >> quietness);
    if (round % 50 == 1) std::fill(x.begin(), x.end(), std::int16_t{0});
    if (round % 50 == 2) {
      std::fill(x.begin(), x.end(), std::int16_t{0});
      x[static_cast<std::size_t>(between(0, static_cast<int>(x.size()) - 1))] = edge_sample();
    }
    const SKP_int32 white_noise = between(0, 2) == 0 ? between(0, INT32_MAX) : 107374;  // the encoder's 2.5e-5
    SKP_int32 expected_energy = 7, actual_energy = 7;
    SKP_int expected_q = 7, actual_q = 7;
    std::vector<SKP_int32> expected(SKP_Silk_MAX_ORDER_LPC + 1, 7), actual(expected);

    SKP_Silk_burg_modified_c(&expected_energy, &expected_q, expected.data(), x.data(), length, subframes,
                             white_noise, order);
    burg_modified(&actual_energy, &actual_q, actual.data(), x.data(), length, subframes, white_noise, order);
    tally(actual == expected && actual_energy == expected_energy && actual_q == expected_q, [&] {
      const std::string where = "round " + std::to_string(round) + ", order " + std::to_string(order) + ", " +
                                std::to_string(subframes) + " x " + std::to_string(length) + ", quieter by " +
                                std::to_string(quietness) + " bits";
      EXPECT_EQ(actual, expected) << where;
      EXPECT_EQ(actual_energy, expected_energy) << where;
      EXPECT_EQ(actual_q, expected_q) << where;
    });
  }
}

// A predictor's coefficients from its reflection coefficients (the step-up
// recursion); stable while every reflection coefficient is within ±1.
std::vector<double> filter_from_reflections(const std::vector<double>& reflections) {
  std::vector<double> a;
  for (const double reflection : reflections) {
    const std::vector<double> previous = a;
    for (std::size_t i = 0; i < previous.size(); ++i) a[i] -= reflection * previous[previous.size() - 1 - i];
    a.push_back(reflection);
  }
  return a;
}

// An LPC filter from reflection coefficients drawn within ±`largest`:
// stable in exact arithmetic, and the closer `largest` is to one the larger
// its gain and the more often the codec's fixed-point recursion still finds
// it unstable.
std::vector<double> filter_from_random_reflections(int order, double largest, std::mt19937& random) {
  std::uniform_real_distribution<double> reflection(-largest, largest);
  std::vector<double> reflections(static_cast<std::size_t>(order));
  for (auto& value : reflections) value = reflection(random);
  return filter_from_reflections(reflections);
}

// The inverse prediction gain, in Q12 (the decoder's and encoder's LPC
// filters, order 10 or 16) and in Q24 (the encoder's noise shaping filters):
// stable filters of every strength, filters with a coefficient at, just
// inside and just past the stability limit at any step, and anything at all
// (mostly unstable at once). The answer and the gain the codec leaves,
// also when it gives up.
TEST_P(CodecKernels, InversePredictionGainMatches) {
  VERSION_AT_LEVEL_OR_SKIP(lpc_inverse_pred_gain);
  VERSION_AT_LEVEL_OR_SKIP(lpc_inverse_pred_gain_q24);
  int unstable = 0;
  for (int round = 0; round < 6000; ++round) {
    const bool edges = at_edges(round);
    const int orders[] = {10, 16, 12, 14, 8, 6};
    const int order = round % 5 == 4 ? between(1, SKP_Silk_MAX_ORDER_LPC) : orders[between(0, 5)];
    const double largest = edges ? 1.0 - std::ldexp(1.0, -between(8, 16)) : 0.1 * between(1, 9);
    const std::vector<double> a = filter_from_random_reflections(order, largest, random_);
    std::vector<SKP_int16> a_Q12(static_cast<std::size_t>(order));
    std::vector<SKP_int32> a_Q24(a_Q12.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
      a_Q12[k] = static_cast<SKP_int16>(std::clamp(std::lround(a[k] * 4096), -32768L, 32767L));
      a_Q24[k] = static_cast<SKP_int32>(std::clamp(std::llround(a[k] * (1 << 24)), -(1LL << 31), (1LL << 31) - 1));
    }
    if (edges && between(0, 2) == 0) {
      // One coefficient at the limit (65520 in Q16), or one step past it.
      const auto k = static_cast<std::size_t>(between(0, order - 1));
      const int sign = between(0, 1) == 0 ? 1 : -1;
      a_Q12[k] = static_cast<SKP_int16>(sign * between(4095, 4096));
      a_Q24[k] = sign * ((65520 << 8) + between(120, 135));
    }
    if (round % 16 == 5) {
      for (auto& value : a_Q12) value = edge_sample();
      for (auto& value : a_Q24) value = edge_word();
    }
    SKP_int32 expected_gain = 7, actual_gain = 7;
    const SKP_int expected = SKP_Silk_LPC_inverse_pred_gain_c(&expected_gain, a_Q12.data(), order);
    const SKP_int actual = lpc_inverse_pred_gain(&actual_gain, a_Q12.data(), order);
    SKP_int32 expected_gain_q24 = 7, actual_gain_q24 = 7;
    const SKP_int expected_q24 = SKP_Silk_LPC_inverse_pred_gain_Q24_c(&expected_gain_q24, a_Q24.data(), order);
    const SKP_int actual_q24 = lpc_inverse_pred_gain_q24(&actual_gain_q24, a_Q24.data(), order);
    unstable += expected + expected_q24;
    tally(actual == expected && actual_gain == expected_gain && actual_q24 == expected_q24 &&
              actual_gain_q24 == expected_gain_q24,
          [&] {
            EXPECT_EQ(actual, expected) << "round " << round << ", order " << order << ", Q12";
            EXPECT_EQ(actual_gain, expected_gain) << "round " << round << ", order " << order << ", Q12";
            EXPECT_EQ(actual_q24, expected_q24) << "round " << round << ", order " << order << ", Q24";
            EXPECT_EQ(actual_gain_q24, expected_gain_q24) << "round " << round << ", order " << order << ", Q24";
          });
  }
  // Both answers come up often.
  EXPECT_GT(unstable, 1000);
  EXPECT_LT(unstable, 11000);
}

// The decoder's pulses from range coder states as streams leave them: the
// codec's own encoding of pulses (small ones, and ones past the tables' top,
// which take least significant bits), whole, cut short or with a byte
// changed; random payloads (empty, all ones, all zeros, high bytes, any);
// and states drawn directly, with the base at or past the top of the tables
// (the search runs off their end), a narrow range that renormalises by 8 or
// 16 bits, the read position at or past the payload's end, an earlier error,
// and now and then a range past 16 bits, which no stream reaches. The same
// pulses, control and coder state, compared whole.
// While the range stays within 16 bits the chosen interval always holds the
// base, so the renormalisation and zero-width errors cannot occur: running
// off a table's end is the one error a stream can cause, and it must come up
// in the codec's own runs, as must least significant bits.
TEST_P(CodecKernels, PulseDecodingSymbolsAndCoderStateMatch) {
  VERSION_AT_LEVEL_OR_SKIP(decode_pulses);
  // The codec reads up to 4 bytes past a full payload: keep within the buffer.
  constexpr int kLongestPayload = MAX_ARITHM_BYTES - 4;
  std::map<int, int> errors;
  int read_to_the_end = 0;
  int with_low_bits = 0;
  for (int round = 0; round < 6000; ++round) {
    const int kind = round % 4;
    const int frame_length = 20 * (8 + 4 * between(0, 4));
    SKP_Silk_decoder_control expected_control{};
    expected_control.sigtype = between(0, 1);
    expected_control.QuantOffsetType = between(0, 1);
    SKP_Silk_range_coder_state expected_state;
    std::memset(&expected_state, 0, sizeof expected_state);
    std::vector<SKP_uint8> payload(kLongestPayload);
    int length = 0;
    if (kind == 0 || kind == 2) {
      std::vector<SKP_int8> pulses(MAX_FRAME_LENGTH);
      const int largest = between(0, 3) == 0 ? 127 : between(1, 6);
      for (auto& pulse : pulses) pulse = static_cast<SKP_int8>(between(0, 2) == 0 ? between(-largest, largest) : 0);
      SKP_Silk_range_coder_state encoder;
      SKP_Silk_range_enc_init(&encoder);
      SKP_Silk_encode_pulses(&encoder, expected_control.sigtype, expected_control.QuantOffsetType, pulses.data(),
                             frame_length);
      SKP_Silk_range_enc_wrap_up(&encoder);
      SKP_Silk_range_coder_get_length(&encoder, &length);
      length = std::min(length, kLongestPayload);
      std::copy_n(encoder.buffer, length, payload.begin());
      if (kind == 2 && length > 0) {
        if (between(0, 1) == 0) {
          length = between(0, length - 1);
        } else {
          payload[static_cast<std::size_t>(between(0, length - 1))] ^= static_cast<SKP_uint8>(between(1, 255));
        }
      }
    } else {
      const int fill = between(0, 7);
      for (auto& byte : payload) {
        byte = static_cast<SKP_uint8>(fill == 0   ? 0xFF
                                      : fill == 1 ? 0
                                      : fill == 2 ? between(0xF0, 0xFF)
                                                  : between(0, 255));
      }
      length = between(0, 1) == 0 ? between(0, 8) : between(0, kLongestPayload);
    }
    SKP_Silk_range_dec_init(&expected_state, payload.data(), length);
    if (kind == 1) {
      const bool reachable = between(0, 9) != 0;
      expected_state.range_Q16 =
          reachable ? static_cast<SKP_uint32>(between(0, 1) == 0 ? between(1, 0xFF) : between(1, 0xFFFF))
                    : static_cast<SKP_uint32>(between(1, 0xFF)) << between(16, 31);
      const SKP_uint32 top = expected_state.range_Q16 * 0xFFFFu;
      switch (between(0, 3)) {
        case 0: expected_state.base_Q32 = static_cast<SKP_uint32>(between(INT32_MIN, INT32_MAX)); break;
        case 1: expected_state.base_Q32 = top - static_cast<SKP_uint32>(between(0, 1 << 16)); break;
        default: expected_state.base_Q32 = static_cast<SKP_uint32>(between(0, INT32_MAX)) % (top == 0 ? 1 : top);
      }
      expected_state.bufferIx = std::max(0, length - between(0, 12));
      if (between(0, 15) == 0) expected_state.error = RANGE_CODER_CDF_OUT_OF_RANGE;
    }
    SKP_Silk_range_coder_state actual_state;
    std::memcpy(&actual_state, &expected_state, sizeof actual_state);
    SKP_Silk_decoder_control actual_control;
    std::memcpy(&actual_control, &expected_control, sizeof actual_control);
    std::vector<SKP_int> expected(MAX_FRAME_LENGTH + 1, 7);
    std::vector<SKP_int> actual(expected.size(), 7);

    SKP_Silk_decode_pulses_c(&expected_state, &expected_control, expected.data(), frame_length);
    decode_pulses(&actual_state, &actual_control, actual.data(), frame_length);
    ++errors[expected_state.error];
    if (expected_state.error == 0 && expected_state.bufferIx == expected_state.bufferLength) ++read_to_the_end;
    if (std::any_of(expected.begin(), expected.end(), [](SKP_int q) { return q > MAX_PULSES || q < -MAX_PULSES; })) {
      ++with_low_bits;
    }
    const bool same_state = std::memcmp(&actual_state, &expected_state, sizeof actual_state) == 0;
    const bool same_control = std::memcmp(&actual_control, &expected_control, sizeof actual_control) == 0;
    tally(actual == expected && same_state && same_control, [&] {
      EXPECT_EQ(actual, expected) << "round " << round << ", frame " << frame_length << ", payload " << length;
      EXPECT_EQ(actual_state.error, expected_state.error) << "round " << round;
      EXPECT_EQ(actual_state.base_Q32, expected_state.base_Q32) << "round " << round;
      EXPECT_EQ(actual_state.range_Q16, expected_state.range_Q16) << "round " << round;
      EXPECT_EQ(actual_state.bufferIx, expected_state.bufferIx) << "round " << round;
      EXPECT_TRUE(same_control) << "round " << round << ": the controls differ";
    });
  }
  EXPECT_GT(errors[0], 100) << "too few rounds end without an error";
  EXPECT_GT(errors[RANGE_CODER_CDF_OUT_OF_RANGE], 100) << "too few rounds run off a table's end";
  EXPECT_GT(read_to_the_end, 100) << "too few rounds read the payload to its end without an error";
  EXPECT_GT(with_low_bits, 100) << "too few rounds decode least significant bits";
}

// The partial sort from inputs that make its order hard to keep: runs of
// equal values (ties go to the earlier index), all values equal, values that
// keep falling (every one displaces the K-th), the ends of the 32-bit range;
// lengths up to a few blocks past every vector width, K from 1 to L, and the
// codec's own sizes (up to 16 kept of up to 128).
TEST_P(CodecKernels, PartialSortValuesAndIndicesMatch) {
  VERSION_AT_LEVEL_OR_SKIP(insertion_sort_increasing);
  for (int round = 0; round < 4000; ++round) {
    const bool codec_sizes = round % 4 == 0;
    const int length = codec_sizes ? 8 * between(1, 16) : between(1, 40);
    const int kept = round % 9 == 0 ? length : round % 9 == 1 ? 1 : between(1, std::min(length, 16));
    std::vector<SKP_int32> input(static_cast<std::size_t>(length));
    const int pattern = round % 6;
    for (std::size_t i = 0; i < input.size(); ++i) {
      const auto step = static_cast<int>(i);
      switch (pattern) {
        case 0: input[i] = between(0, 3); break;                           // ties
        case 1: input[i] = round % 12 == 1 ? INT32_MIN : 5; break;           // all equal
        case 2: input[i] = 1000 - step * between(0, 2); break;               // falling, with ties
        case 3: input[i] = edge_word(); break;
        case 4: input[i] = between(0, 1) == 0 ? INT32_MAX - between(0, 1) : INT32_MIN + between(0, 1); break;
        default: input[i] = between(0, 1 << 20); break;                      // rate-distortion values
      }
    }
    std::vector<SKP_int32> expected = input;
    std::vector<SKP_int32> actual = input;
    std::vector<SKP_int> expected_index(input.size() + 1, -7);
    std::vector<SKP_int> actual_index(expected_index.size(), -7);
    SKP_Silk_insertion_sort_increasing_c(expected.data(), expected_index.data(), length, kept);
    insertion_sort_increasing(actual.data(), actual_index.data(), length, kept);
    tally(actual == expected && actual_index == expected_index, [&] {
      EXPECT_EQ(actual, expected) << "round " << round << ", L " << length << ", K " << kept;
      EXPECT_EQ(actual_index, expected_index) << "round " << round << ", L " << length << ", K " << kept;
    });
  }
}

// The downsampler at every ratio the codec builds it for (the encoder's own
// from 24 kHz to 16, 12 and 8 kHz among them), from a fresh or a filled state,
// with input lengths from none to several batches, odd ones included where
// the input is halved first. The filters' states at the ends of their range
// drive the FIR's sums to wrap and its outputs to saturate.
TEST_P(CodecKernels, DownsamplerOutputsAndStateMatch) {
  VERSION_AT_LEVEL_OR_SKIP(resampler_down_fir);
  struct Ratio {
    int in_hz, out_hz;
  };
  static constexpr Ratio kRatios[] = {{24000, 16000}, {24000, 12000}, {24000, 8000}, {32000, 24000}, {16000, 12000},
                                      {48000, 32000}, {16000, 8000},  {32000, 12000}, {48000, 16000}, {32000, 8000},
                                      {48000, 12000}, {48000, 8000},  {12000, 8000}};
  for (int round = 0; round < 2600; ++round) {
    const bool edges = at_edges(round);
    const Ratio ratio = kRatios[static_cast<std::size_t>(round) % std::size(kRatios)];
    SKP_Silk_resampler_state_struct expected_state;
    ASSERT_EQ(SKP_Silk_resampler_init(&expected_state, ratio.in_hz, ratio.out_hz), 0);
    ASSERT_EQ(expected_state.resampler_function, &SKP_Silk_resampler_private_down_FIR)
        << ratio.in_hz << " to " << ratio.out_hz << " Hz";
    if (round % 5 != 0) {
      const auto fir = filter_state(std::size(expected_state.sFIR), round, edges);
      std::copy(fir.begin(), fir.end(), expected_state.sFIR);
      const auto iir = filter_state(std::size(expected_state.sIIR), round, edges);
      std::copy(iir.begin(), iir.end(), expected_state.sIIR);
      const auto down2 = filter_state(std::size(expected_state.sDown2), round, edges);
      std::copy(down2.begin(), down2.end(), expected_state.sDown2);
    }
    SKP_Silk_resampler_state_struct actual_state;
    std::memcpy(&actual_state, &expected_state, sizeof actual_state);
    const int length = round % 10 == 0 ? between(0, 5) : round % 3 == 0 ? ratio.in_hz / 100 * between(1, 4)
                                                                          : between(1, 2000);
    const std::vector<std::int16_t> input = samples(static_cast<std::size_t>(length), edges);
    std::vector<SKP_int16> expected(static_cast<std::size_t>(length) + 8, 7);
    std::vector<SKP_int16> actual(expected.size(), 7);
    SKP_Silk_resampler_private_down_FIR_c(&expected_state, expected.data(), input.data(), length);
    resampler_down_fir(&actual_state, actual.data(), input.data(), length);
    const bool same_state = std::memcmp(&actual_state, &expected_state, sizeof actual_state) == 0;
    tally(actual == expected && same_state, [&] {
      EXPECT_EQ(actual, expected) << "round " << round << ", " << ratio.in_hz << " to " << ratio.out_hz
                                  << " Hz, length " << length;
      EXPECT_TRUE(same_state) << "round " << round << ": the resampler states differ";
    });
  }
}

// LPC to NLSF conversion on the filters that take its rare paths: filters
// built from reflection coefficients (stable, up to all of them within 10^-4
// of ±1, so roots crowd together and at the ends of the band, where the first
// NLSF is zero), the same pushed past stability and random coefficients
// (roots missed on the grid: the retries with more bandwidth expansion each
// time, up to the fallback to a white spectrum), extreme words that wrap the
// polynomials' sums, and the all-zero filter; at the codec's orders (10, 16)
// and every other even order. The NLSFs and the coefficients the retries
// expand are compared, and the rare paths must have come up.
TEST_P(CodecKernels, LpcToNlsfMatchesWithItsRetries) {
  VERSION_AT_LEVEL_OR_SKIP(a2nlsf);
  int retried = 0, white = 0, zero_first = 0;
  for (int round = 0; round < 3000; ++round) {
    const int order = round % 7 == 0 ? 2 * between(1, 8) : round % 2 == 0 ? 16 : 10;
    const int kind = round % 6;
    std::vector<SKP_int32> input(static_cast<std::size_t>(order));
    if (kind <= 2) {
      // Reflection coefficients; kind 2 scales the filter past stability.
      const double bound = kind == 0 ? 0.95 : 0.9999;
      std::vector<double> reflections(input.size());
      for (auto& reflection : reflections) {
        reflection = std::uniform_real_distribution<double>(-bound, bound)(random_);
        if (kind == 1 && between(0, 2) == 0) reflection = reflection < 0 ? -bound : bound;
      }
      const double gain = kind == 2 ? 1.0 + between(1, 400) / 1000.0 : 1.0;
      const std::vector<double> a = filter_from_reflections(reflections);
      for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<SKP_int32>(std::lround(a[i] * gain * 65536.0));
      }
    } else if (kind == 3) {
      for (auto& value : input) value = between(-(1 << 19), 1 << 19);
    } else if (kind == 4) {
      for (auto& value : input) value = edge_word();
    } else if (round % 4 != 0) {
      for (auto& value : input) value = between(-300, 300);
    }
    std::vector<SKP_int32> expected_a = input;
    std::vector<SKP_int32> actual_a = input;
    std::vector<SKP_int> expected(static_cast<std::size_t>(order) + 1, -7);
    std::vector<SKP_int> actual(expected.size(), -7);
    SKP_Silk_A2NLSF_c(expected.data(), expected_a.data(), order);
    a2nlsf(actual.data(), actual_a.data(), order);
    retried += expected_a != input;
    white += expected[1] == 2 * expected[0] && expected[0] == (1 << 15) / (order + 1);
    zero_first += expected[0] == 0;
    tally(actual == expected && actual_a == expected_a, [&] {
      EXPECT_EQ(actual, expected) << "round " << round << ", order " << order << ", kind " << kind;
      EXPECT_EQ(actual_a, expected_a) << "round " << round << ": the expanded coefficients differ";
    });
  }
  EXPECT_GT(retried, 300) << "filters whose roots the grid missed at first";
  EXPECT_GT(white, 30) << "filters left with a white spectrum";
  EXPECT_GT(zero_first, 30) << "filters with a root at zero frequency";
}

// The delayed-decision quantizer, two frames in a row from a quantizer state
// drawn at random: every internal rate, even shaping orders, voiced and
// unvoiced frames with lags across the codec's range (an unvoiced frame has
// none of its own and shapes with the previous frame's last). Edge rounds drive the
// residual past the saturation of r_Q10 (tiny gains on full-scale input),
// across the -1536 and 512 level edges (inputs near the levels), to equal
// costs among states (identical states, one seed apart) and to a lambda
// wider than 16 bits (the codec truncates it in one product only). The
// output, quantizer state and control are compared whole.
TEST_P(CodecKernels, DelayedDecisionQuantizerOutputsAndStatesMatch) {
  VERSION_AT_LEVEL_OR_SKIP(nsq_del_dec);
  auto encoder = std::make_unique<SKP_Silk_encoder_state>();
  auto expected_nsq = std::make_unique<SKP_Silk_nsq_state>();
  auto actual_nsq = std::make_unique<SKP_Silk_nsq_state>();
  for (int round = 0; round < 240; ++round) {
    const bool edges = at_edges(round);
    std::memset(encoder.get(), 0, sizeof *encoder);
    const int fs_kHz = 8 + 4 * between(0, 4);
    encoder->frame_length = 20 * fs_kHz;
    encoder->subfr_length = encoder->frame_length / NB_SUBFR;
    encoder->nStatesDelayedDecision = MAX_DEL_DEC_STATES;
    encoder->predictLPCOrder = fs_kHz == 8 ? 10 : 16;
    encoder->shapingLPCOrder = 2 * between(1, MAX_SHAPE_LPC_ORDER / 2);
    encoder->warping_Q16 = edges && between(0, 1) == 0 ? sample() : between(0, 24000);
    const int min_lag = 2 * fs_kHz;
    const int max_lag = 18 * fs_kHz;

    SKP_Silk_nsq_state& nsq = *expected_nsq;
    std::memset(&nsq, 0, sizeof nsq);
    const bool identical_states = edges && round % 4 == 1;
    // No prediction and no shaping: the residual is the scaled input less
    // the offset, which is then aimed at the level edges.
    const bool level_edges = edges && round % 8 == 3;
    if (!identical_states && !level_edges) {
      for (auto& value : nsq.xq) value = sample();
      for (auto& value : nsq.sLTP_shp_Q10) value = edges ? edge_word() : between(-(1 << 20), 1 << 20);
      for (auto& value : nsq.sLPC_Q14) value = edges ? edge_word() : between(-(1 << 24), 1 << 24);
      for (auto& value : nsq.sAR2_Q14) value = edges ? edge_word() : between(-(1 << 24), 1 << 24);
      nsq.sLF_AR_shp_Q12 = edges ? edge_word() : between(-(1 << 24), 1 << 24);
    }
    nsq.lagPrev = between(0, 3) == 0 || level_edges ? 0 : between(min_lag, max_lag);
    nsq.prev_inv_gain_Q16 = between(0, 3) == 0 ? 1 << 16 : between(1, INT16_MAX);
    std::memcpy(actual_nsq.get(), &nsq, sizeof nsq);

    for (int frame = 0; frame < 2; ++frame) {
      SKP_Silk_encoder_control control{};
      control.sigtype = level_edges ? SIG_TYPE_UNVOICED : between(0, 1);
      control.QuantOffsetType = between(0, 1);
      control.Seed = between(0, 3);
      // Voiced lags stay near each other within a frame, as the pitch
      // contours make them: the long-term state holds only that far back.
      if (control.sigtype == SIG_TYPE_VOICED) {
        const int base = between(0, 3) == 0 ? (between(0, 1) == 0 ? min_lag : max_lag) : between(min_lag, max_lag);
        for (auto& lag : control.pitchL) lag = std::clamp(base + between(-8, 8), min_lag, max_lag);
      }
      const int interpolation_Q2 = between(0, 4);
      std::vector<SKP_int16> x(encoder->frame_length);
      for (auto& value : x) {
        if (level_edges) {
          // With an inverse gain of 256 the residual is 4 x - offset (100 or 256), or
          // -4 x - offset with the dither: 512 and -1536 at these x.
          constexpr int kAtEdges[] = {153, -359, 192, -320};
          const int beside = between(0, 3) == 0 ? between(-2, 2) : 0;
          value = static_cast<SKP_int16>((kAtEdges[between(0, 3)] + beside) * (between(0, 1) == 0 ? 1 : -1));
        } else if (identical_states) {
          value = static_cast<SKP_int16>(between(-2, 2) * 1024 + between(-8, 8));
        } else {
          value = edges ? edge_sample() : sample();
        }
      }
      std::vector<SKP_int16> pred_coef(2 * MAX_LPC_ORDER);
      for (auto& value : pred_coef) value = edges ? edge_sample() : static_cast<SKP_int16>(between(-4096, 4096));
      if (level_edges) std::fill(pred_coef.begin(), pred_coef.end(), 0);
      std::vector<SKP_int16> ltp_coef(LTP_ORDER * NB_SUBFR);
      for (auto& value : ltp_coef) value = edges ? edge_sample() : static_cast<SKP_int16>(between(-8192, 8192));
      std::vector<SKP_int16> ar2(NB_SUBFR * MAX_SHAPE_LPC_ORDER);
      for (auto& value : ar2) value = edges ? edge_sample() : static_cast<SKP_int16>(between(-4096, 4096));
      if (level_edges) std::fill(ar2.begin(), ar2.end(), 0);
      SKP_int harm_shape_gain[NB_SUBFR];
      SKP_int tilt[NB_SUBFR];
      SKP_int32 lf_shp[NB_SUBFR];
      SKP_int32 gains[NB_SUBFR];
      for (int k = 0; k < NB_SUBFR; ++k) {
        harm_shape_gain[k] = edges ? sample() : between(0, 1 << 14);
        tilt[k] = edges ? sample() : between(-(1 << 14), 0);
        lf_shp[k] = edges ? edge_word() : between(INT32_MIN, INT32_MAX);
        // Tiny gains saturate r_Q10; identical states need ordinary ones.
        gains[k] = edges && !identical_states && between(0, 1) == 0 ? between(1, 1 << 12) : between(1 << 16, 1 << 24);
        if (level_edges) {
          tilt[k] = 0;
          lf_shp[k] = 0;
          gains[k] = (1 << 24) - 4096;  // the inverse gain is exactly 256 in Q16
        }
      }
      int lambda = edges && between(0, 3) == 0 ? between(0, 1 << 17) : between(0, 4096);
      // Even lambdas near 1024 tie the two levels' costs now and then.
      if (level_edges) lambda = 2 * between(256, 768);
      const int ltp_scale = between(0, 1 << 14);
      std::vector<SKP_int8> expected(encoder->frame_length, 7);
      std::vector<SKP_int8> actual(expected.size(), 7);
      SKP_Silk_encoder_control actual_control;
      std::memcpy(&actual_control, &control, sizeof control);

      SKP_Silk_NSQ_del_dec_c(encoder.get(), &control, expected_nsq.get(), x.data(), expected.data(), interpolation_Q2,
                             pred_coef.data(), ltp_coef.data(), ar2.data(), harm_shape_gain, tilt, lf_shp, gains,
                             lambda, ltp_scale);
      nsq_del_dec(encoder.get(), &actual_control, actual_nsq.get(), x.data(), actual.data(), interpolation_Q2,
                  pred_coef.data(), ltp_coef.data(), ar2.data(), harm_shape_gain, tilt, lf_shp, gains, lambda,
                  ltp_scale);
      const bool same_state = std::memcmp(actual_nsq.get(), expected_nsq.get(), sizeof nsq) == 0;
      const bool same_control = std::memcmp(&actual_control, &control, sizeof control) == 0;
      tally(actual == expected && same_state && same_control, [&] {
        EXPECT_EQ(actual, expected) << "round " << round << ", frame " << frame << ", " << fs_kHz
                                    << " kHz, shaping order " << encoder->shapingLPCOrder;
        EXPECT_TRUE(same_state) << "round " << round << ", frame " << frame << ": the quantizer states differ";
        EXPECT_TRUE(same_control) << "round " << round << ", frame " << frame << ": the controls differ";
      });
      if (actual != expected || !same_state) break;
    }
  }
}

// The inner products, at lengths around the vector widths and at the pitch
// search's and the analyses' own, from any offset. Edge rounds include runs
// of -32768 in both vectors, whose pairs of products reach 2^31.
TEST_P(CodecKernels, InnerProductsMatch) {
  VERSION_AT_LEVEL_OR_SKIP(inner_prod_aligned);
  VERSION_AT_LEVEL_OR_SKIP(inner_prod16_aligned_64);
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
  VERSION_AT_LEVEL_OR_SKIP(vq_wmat_ec);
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
  VERSION_AT_LEVEL_OR_SKIP(schur64);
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

// The codec's entry points call the version the level picks from each family
// of kernels.def: its own, or the best one below it.
TEST_P(CodecKernels, EntryPointsCallTheLevelsVersions) {
  force_level(GetParam());
#define SILK_KERNEL(family, function) \
  EXPECT_EQ(dispatched::family(), families::family.best_up_to(GetParam())) << #family;
#include "codec_simd/kernels.def"
  force_level(detected_level());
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
