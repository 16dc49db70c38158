// Each vector version of a codec function against the codec's own scalar
// version, on random inputs that include the extremes: the same outputs and
// the same state afterwards, value for value.
#include <gtest/gtest.h>

#if defined(__x86_64__)

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec_simd/codec_kernels.hpp"

namespace silk::codec_simd {
namespace {

struct Level {
  const char* name;
  bool runs;
  decltype(SKP_Silk_NLSF_VQ_sum_error_FIX)* nlsf_vq_sum_error;
  decltype(SKP_Silk_LPC_analysis_filter)* lpc_analysis_filter;
  decltype(SKP_Silk_MA_Prediction)* ma_prediction;
  decltype(SKP_Silk_warped_autocorrelation_FIX)* warped_autocorrelation;
  decltype(SKP_Silk_warped_LPC_analysis_filter_FIX)* warped_lpc_analysis_filter;
  decltype(SKP_Silk_decode_short_term_prediction)* decode_short_term_prediction;
  decltype(SKP_Silk_resampler_private_up2_HQ)* up2_hq;
  decltype(SKP_Silk_resampler_private_IIR_FIR_INTERPOL)* iir_fir_interpolation;
};

std::vector<Level> levels() {
  return {{"sse4.1", __builtin_cpu_supports("sse4.1") != 0, nlsf_vq_sum_error_sse41, lpc_analysis_filter_sse41,
           ma_prediction_sse41, nullptr, nullptr, decode_short_term_prediction_sse41, up2_hq_sse41,
           iir_fir_interpolation_sse41},
          {"avx2", __builtin_cpu_supports("avx2") != 0, nlsf_vq_sum_error_avx2, lpc_analysis_filter_avx2,
           ma_prediction_avx2, warped_autocorrelation_avx2, warped_lpc_analysis_filter_avx2,
           decode_short_term_prediction_avx2, up2_hq_avx2, iir_fir_interpolation_avx2}};
}

class CodecKernels : public ::testing::Test {
 protected:
  // Mostly full-range values, now and then an extreme one.
  std::int16_t sample() {
    switch (std::uniform_int_distribution<int>(0, 9)(random_)) {
      case 0: return INT16_MIN;
      case 1: return INT16_MAX;
      default: return static_cast<std::int16_t>(std::uniform_int_distribution<int>(INT16_MIN, INT16_MAX)(random_));
    }
  }
  std::vector<std::int16_t> samples(std::size_t count) {
    std::vector<std::int16_t> values(count);
    for (auto& value : values) value = sample();
    return values;
  }
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  std::mt19937 random_{20261216};
};

TEST_F(CodecKernels, CodebookErrorsMatch) {
  for (const Level& level : levels()) {
    if (!level.runs) continue;
    SCOPED_TRACE(level.name);
    for (int round = 0; round < 300; ++round) {
      const int order = round % 5 == 0 ? 10 : 16;
      const int vectors = between(1, 3);
      const int codebook_size = between(1, 130);
      std::vector<SKP_int> input(static_cast<std::size_t>(vectors * order));
      std::vector<SKP_int> weights(input.size());
      // Inputs may leave the 16-bit range: the codec's multiply sees the low half only.
      for (auto& value : input) value = round % 7 == 0 ? between(-70000, 70000) : between(0, 32767);
      for (auto& value : weights) value = round % 11 == 0 ? between(-40000, 90000) : between(0, 32767);
      const std::vector<std::int16_t> codebook = samples(static_cast<std::size_t>(codebook_size * order));
      std::vector<SKP_int32> expected(static_cast<std::size_t>(vectors * codebook_size));
      std::vector<SKP_int32> actual(expected.size());
      SKP_Silk_NLSF_VQ_sum_error_FIX_c(expected.data(), input.data(), weights.data(), codebook.data(), vectors,
                                       codebook_size, order);
      level.nlsf_vq_sum_error(actual.data(), input.data(), weights.data(), codebook.data(), vectors, codebook_size,
                              order);
      ASSERT_EQ(actual, expected) << "round " << round;
    }
  }
}

TEST_F(CodecKernels, AnalysisFilterOutputsAndStateMatch) {
  for (const Level& level : levels()) {
    if (!level.runs) continue;
    SCOPED_TRACE(level.name);
    for (int round = 0; round < 300; ++round) {
      const int order = 2 * between(1, 8);
      const int length = round % 10 == 0 ? between(0, 20) : between(0, 1100);
      const std::vector<std::int16_t> input = samples(static_cast<std::size_t>(length));
      // Small coefficients as the codec makes them, or any at all to reach the saturating paths.
      std::vector<std::int16_t> coefficients = samples(static_cast<std::size_t>(order));
      if (round % 2 == 0) {
        for (auto& c : coefficients) c = static_cast<std::int16_t>(c / 8);
      }
      std::vector<std::int16_t> expected_state = samples(static_cast<std::size_t>(order));
      std::vector<std::int16_t> actual_state = expected_state;
      std::vector<std::int16_t> expected(static_cast<std::size_t>(length) + 1, 7);
      std::vector<std::int16_t> actual(expected.size(), 7);
      SKP_Silk_LPC_analysis_filter_c(input.data(), coefficients.data(), expected_state.data(), expected.data(),
                                     length, order);
      level.lpc_analysis_filter(input.data(), coefficients.data(), actual_state.data(), actual.data(), length, order);
      ASSERT_EQ(actual, expected) << "round " << round << ", order " << order << ", length " << length;
      ASSERT_EQ(actual_state, expected_state) << "round " << round;
    }
  }
}

TEST_F(CodecKernels, MaPredictionOutputsAndStateMatch) {
  for (const Level& level : levels()) {
    if (!level.runs) continue;
    SCOPED_TRACE(level.name);
    for (int round = 0; round < 300; ++round) {
      const int order = 2 * between(1, 8);
      const int length = round % 10 == 0 ? between(0, 20) : between(0, 1100);
      const std::vector<std::int16_t> input = samples(static_cast<std::size_t>(length));
      std::vector<std::int16_t> coefficients = samples(static_cast<std::size_t>(order));
      if (round % 2 == 0) {
        for (auto& c : coefficients) c = static_cast<std::int16_t>(c / 8);
      }
      // The state holds partial sums; the codec starts it at zero or carries it over.
      std::vector<SKP_int32> expected_state(static_cast<std::size_t>(order));
      if (round % 3 != 0) {
        for (auto& value : expected_state) value = between(INT32_MIN / 2, INT32_MAX / 2) * 2 + between(0, 1);
      }
      std::vector<SKP_int32> actual_state = expected_state;
      std::vector<std::int16_t> expected(static_cast<std::size_t>(length) + 1, 7);
      std::vector<std::int16_t> actual(expected.size(), 7);
      SKP_Silk_MA_Prediction_c(input.data(), coefficients.data(), expected_state.data(), expected.data(), length,
                               order);
      level.ma_prediction(input.data(), coefficients.data(), actual_state.data(), actual.data(), length, order);
      ASSERT_EQ(actual, expected) << "round " << round << ", order " << order << ", length " << length;
      ASSERT_EQ(actual_state, expected_state) << "round " << round;
    }
  }
}

TEST_F(CodecKernels, WarpedAutocorrelationMatches) {
  for (const Level& level : levels()) {
    if (!level.runs || level.warped_autocorrelation == nullptr) continue;
    SCOPED_TRACE(level.name);
    for (int round = 0; round < 300; ++round) {
      const int order = 2 * between(1, 8);
      const int length = round % 10 == 0 ? between(0, 20) : between(1, 1100);
      std::vector<std::int16_t> input = samples(static_cast<std::size_t>(length));
      if (round % 3 == 0) {
        for (auto& value : input) value = static_cast<std::int16_t>(value / 64);
      }
      const auto warping = static_cast<std::int16_t>(round % 4 == 0 ? between(-32768, 32767) : between(0, 32767));
      std::vector<SKP_int32> expected(static_cast<std::size_t>(order) + 2, 7);
      std::vector<SKP_int32> actual(expected.size(), 7);
      SKP_int expected_scale = 0;
      SKP_int actual_scale = 0;
      SKP_Silk_warped_autocorrelation_FIX_c(expected.data(), &expected_scale, input.data(), warping, length, order);
      level.warped_autocorrelation(actual.data(), &actual_scale, input.data(), warping, length, order);
      ASSERT_EQ(actual, expected) << "round " << round << ", order " << order << ", length " << length;
      ASSERT_EQ(actual_scale, expected_scale) << "round " << round;
    }
  }
}

TEST_F(CodecKernels, WarpedAnalysisFilterOutputsAndStateMatch) {
  for (const Level& level : levels()) {
    if (!level.runs || level.warped_lpc_analysis_filter == nullptr) continue;
    SCOPED_TRACE(level.name);
    for (int round = 0; round < 300; ++round) {
      const int order = 2 * between(1, 8);
      const int length = round % 10 == 0 ? between(1, 20) : between(1, 1100);
      std::vector<std::int16_t> input = samples(static_cast<std::size_t>(length));
      std::vector<std::int16_t> coefficients = samples(static_cast<std::size_t>(order));
      if (round % 2 == 0) {
        for (auto& c : coefficients) c = static_cast<std::int16_t>(c / 8);
      }
      const auto warping = static_cast<std::int16_t>(round % 4 == 0 ? between(-32768, 32767) : between(0, 32767));
      // The state carries the sections' last values over from the previous call.
      std::vector<SKP_int32> expected_state(static_cast<std::size_t>(order) + 1);
      if (round % 3 != 0) {
        for (auto& value : expected_state) value = between(-(1 << 29), 1 << 29);
      }
      std::vector<SKP_int32> actual_state = expected_state;
      std::vector<std::int16_t> expected(static_cast<std::size_t>(length) + 1, 7);
      std::vector<std::int16_t> actual(expected.size(), 7);
      SKP_Silk_warped_LPC_analysis_filter_FIX_c(expected_state.data(), expected.data(), coefficients.data(),
                                                input.data(), warping, length, order);
      level.warped_lpc_analysis_filter(actual_state.data(), actual.data(), coefficients.data(), input.data(), warping,
                                       length, order);
      ASSERT_EQ(actual, expected) << "round " << round << ", order " << order << ", length " << length;
      ASSERT_EQ(actual_state, expected_state) << "round " << round;
    }
  }
}

// The decoder's synthesis filter feeds on its own outputs, so values near the
// 32-bit limits make its sums wrap: they must wrap alike.
TEST_F(CodecKernels, SynthesisFilterOutputsAndStateMatch) {
  for (const Level& level : levels()) {
    if (!level.runs) continue;
    SCOPED_TRACE(level.name);
    for (int round = 0; round < 400; ++round) {
      const int order = round % 3 == 0 ? 10 : 16;
      const int length = between(1, 120);
      const std::vector<std::int16_t> coefficients = samples(static_cast<std::size_t>(order));
      std::vector<SKP_int32> residual(static_cast<std::size_t>(length));
      const int bound = round % 4 == 0 ? INT32_MAX : 1 << (10 + round % 18);
      for (auto& value : residual) value = between(-bound, bound);
      std::vector<SKP_int32> expected_state(MAX_LPC_ORDER + static_cast<std::size_t>(length));
      for (auto& value : expected_state) value = between(-bound, bound);
      std::vector<SKP_int32> actual_state = expected_state;
      std::vector<SKP_int16> taps(coefficients.begin(), coefficients.end());
      std::vector<SKP_int32> expected(residual.size(), 7);
      std::vector<SKP_int32> actual(residual.size(), 7);
      SKP_Silk_decode_short_term_prediction_c(expected.data(), residual.data(), expected_state.data(), taps.data(),
                                              order, length);
      level.decode_short_term_prediction(actual.data(), residual.data(), actual_state.data(), taps.data(), order,
                                         length);
      ASSERT_EQ(actual, expected) << "round " << round << ", order " << order << ", length " << length;
      ASSERT_EQ(actual_state, expected_state) << "round " << round;
    }
  }
}

TEST_F(CodecKernels, UpsamplerOutputsAndStateMatch) {
  for (const Level& level : levels()) {
    if (!level.runs) continue;
    SCOPED_TRACE(level.name);
    for (int round = 0; round < 300; ++round) {
      const int length = round % 10 == 0 ? between(0, 3) : between(1, 480);
      const std::vector<std::int16_t> input = samples(static_cast<std::size_t>(length));
      std::vector<SKP_int32> expected_state(6);
      const int bound = round % 3 == 0 ? INT32_MAX : 1 << 26;
      if (round % 5 != 0) {
        for (auto& value : expected_state) value = between(-bound, bound);
      }
      std::vector<SKP_int32> actual_state = expected_state;
      std::vector<SKP_int16> expected(2 * static_cast<std::size_t>(length) + 1, 7);
      std::vector<SKP_int16> actual(expected.size(), 7);
      SKP_Silk_resampler_private_up2_HQ_c(expected_state.data(), expected.data(), input.data(), length);
      level.up2_hq(actual_state.data(), actual.data(), input.data(), length);
      ASSERT_EQ(actual, expected) << "round " << round << ", length " << length;
      ASSERT_EQ(actual_state, expected_state) << "round " << round;
    }
  }
}

// The samples end right after the last six the codec reads, so that a read
// past them shows under AddressSanitizer.
TEST_F(CodecKernels, InterpolationOutputsMatch) {
  for (const Level& level : levels()) {
    if (!level.runs) continue;
    SCOPED_TRACE(level.name);
    for (int round = 0; round < 300; ++round) {
      const int increment = round % 4 == 0 ? between(1, 200000) : between(20000, 140000);
      const int max_index = between(1, 960 << 16);
      std::vector<SKP_int16> samples = this->samples(static_cast<std::size_t>((max_index - 1) >> 16) + 6);
      const std::size_t outputs = static_cast<std::size_t>((max_index - 1) / increment) + 1;
      std::vector<SKP_int16> expected(outputs + 1, 7);
      std::vector<SKP_int16> actual(expected.size(), 7);
      const SKP_int16* expected_end =
          SKP_Silk_resampler_private_IIR_FIR_INTERPOL_c(expected.data(), samples.data(), max_index, increment);
      const SKP_int16* actual_end = level.iir_fir_interpolation(actual.data(), samples.data(), max_index, increment);
      ASSERT_EQ(actual_end - actual.data(), expected_end - expected.data()) << "round " << round;
      ASSERT_EQ(actual, expected) << "round " << round << ", increment " << increment;
    }
  }
}

}  // namespace
}  // namespace silk::codec_simd

#endif
