// The codec tools' options on real speech: the rate out of the decoder, and the
// encoder's input rate, internal rate, bit rate, packet length and complexity,
// each read back from what the codec itself makes of the file.
#include <SKP_Silk_main.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "testkit/audio.hpp"
#include "testkit/silk_packet_header.hpp"
#include "tool_harness.hpp"

namespace silk::tools::testing {
namespace {

const fs::path kDecoderPlain = SILKBRIDGE_DECODER_PLAIN;
const fs::path kEncoderPlain = SILKBRIDGE_ENCODER_PLAIN;
const int kRates[] = {8000, 12000, 16000, 24000, 32000, 44100, 48000};

// Pearson correlation of `a` with `b` shifted by the best lag within `max_lag` either way.
double best_aligned_correlation(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b,
                                std::ptrdiff_t max_lag) {
  double best = -1;
  for (std::ptrdiff_t lag = -max_lag; lag <= max_lag; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(0, -lag);
         i < static_cast<std::ptrdiff_t>(a.size()) && i + lag < static_cast<std::ptrdiff_t>(b.size()); ++i) {
      const double x = a[static_cast<std::size_t>(i)], y = b[static_cast<std::size_t>(i + lag)];
      xy += x * y;
      xx += x * x;
      yy += y * y;
    }
    if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
  }
  return best;
}

using silk::testing::packet_header;
using silk::testing::PacketHeader;

class CodecOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(kSharedSamples / "generated")) GTEST_SKIP() << "no shared samples at " << kSharedSamples;
    if (!silk::testing::find_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  }

  // A 3 s speech sample (recorded at 48 kHz) as PCM at `rate`.
  std::string speech_at(int rate) {
    const fs::path out = dir_ / ("speech-" + std::to_string(rate) + ".pcm");
    const RunResult run = run_tool(*silk::testing::find_program("ffmpeg"),
                                   {"-loglevel", "error", "-y", "-i",
                                    (kSharedSamples / "generated" / "ja-3s-48000hz-1ch.wav").string(), "-ac", "1",
                                    "-ar", std::to_string(rate), "-f", "s16le", out.string()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return read_file(out);
  }

  // Runs `tool` on `input` with `options` and returns what it wrote; fails the test when it fails.
  std::string run(const fs::path& tool, const std::string& input, const std::vector<std::string>& options) {
    write_file(dir_ / "in", input);
    fs::remove(dir_ / "out");
    std::vector<std::string> args{(dir_ / "in").string(), (dir_ / "out").string()};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult result = run_tool(tool, args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return read_file(dir_ / "out");
  }

  ScratchDir dir_;
};

TEST_F(CodecOptions, DecoderWritesEachRateTheCodecOffers) {
  const fs::path sample = kSharedSamples / "silk" / "youthlin-hao.amr";
  const std::string silk = read_file(sample);
  const std::string at_24k = run(kDecoder, silk, {});
  const std::size_t frames = at_24k.size() / kFrameBytes;
  ASSERT_GT(frames, 50u);
  for (const int rate : kRates) {
    SCOPED_TRACE(rate);
    const std::string pcm = run(kDecoder, silk, {"-Fs_API", std::to_string(rate)});
    EXPECT_EQ(pcm.size(), frames * static_cast<std::size_t>(rate / 50) * 2);
    EXPECT_TRUE(pcm == run(kDecoderPlain, silk, {"-Fs_API", std::to_string(rate)})) << "vector code differs from plain";
    // The same speech as the default decode brought to that rate by ffmpeg.
    const std::string resampled = [&] {
      write_file(dir_ / "24k.pcm", at_24k);
      const RunResult r = run_tool(*silk::testing::find_program("ffmpeg"),
                                   {"-loglevel", "error", "-y", "-f", "s16le", "-ar", "24000", "-ac", "1", "-i",
                                    (dir_ / "24k.pcm").string(), "-ar", std::to_string(rate), "-f", "s16le",
                                    (dir_ / "resampled.pcm").string()});
      EXPECT_EQ(r.exit_code, 0) << r.err;
      return read_file(dir_ / "resampled.pcm");
    }();
    EXPECT_GT(best_aligned_correlation(pcm_samples(pcm), pcm_samples(resampled), rate / 500), 0.9);
  }
  EXPECT_TRUE(run(kDecoder, silk, {"-Fs_API", "24000"}) == at_24k);
}

TEST_F(CodecOptions, EncoderTakesEachInputRate) {
  for (const int rate : kRates) {
    SCOPED_TRACE(rate);
    const std::string speech = speech_at(rate);
    ASSERT_GT(speech.size(), 0u);
    const std::vector<std::string> options{"-tencent", "-Fs_API", std::to_string(rate)};
    const std::string silk = run(kEncoder, speech, options);
    EXPECT_TRUE(silk == run(kEncoderPlain, speech, options)) << "vector code differs from plain";
    const auto packets = silk_packets(silk);
    ASSERT_TRUE(packets.has_value());
    const std::size_t frame_samples = static_cast<std::size_t>(rate / 50);
    EXPECT_EQ(packets->size(), (speech.size() / 2 + frame_samples - 1) / frame_samples);
    // Read back at the same rate, it is the same speech.
    const std::string decoded = run(kDecoder, silk, {"-Fs_API", std::to_string(rate)});
    EXPECT_GT(best_aligned_correlation(pcm_samples(speech), pcm_samples(decoded), rate / 50), 0.8);
    // The codec codes at the input's rate up to 16 kHz: speech with nothing
    // above 8 kHz never wakes its detector of 24 kHz content.
    EXPECT_EQ(packet_header(packets->at(packets->size() / 2)).internal_khz, std::min(rate, 16000) / 1000);
  }
}

TEST_F(CodecOptions, EncoderOptionsShapeTheStream) {
  std::string speech = speech_at(24000);
  // A length that ends inside a frame, and inside a packet of 3 or 5 frames.
  ASSERT_GT(speech.size(), 100 * kFrameBytes);
  speech.resize((speech.size() / kFrameBytes / 15 * 15 - 7) * kFrameBytes - 200);
  const double seconds = static_cast<double>(speech.size()) / 2 / 24000;
  const std::string by_default = run(kEncoder, speech, {"-tencent"});
  // Speech with nothing above 8 kHz is coded at 16 kHz at most at the usual
  // bit rates: the codec's detector of 24 kHz content stays asleep.
  struct Case {
    std::vector<std::string> options;
    int frames_per_packet;
    int internal_khz;
    double lowest_kbps, highest_kbps;  // the whole file's, container included
  };
  const Case cases[] = {
      {{}, 1, 16, 20, 25.5},
      {{"-rate", "10000"}, 1, 12, 8, 12},
      {{"-rate", "40000"}, 1, 24, 34, 43},
      {{"-Fs_maxInternal", "8000"}, 1, 8, 12, 25.5},
      {{"-Fs_maxInternal", "12000"}, 1, 12, 12, 25.5},
      {{"-packetlength", "60"}, 3, 16, 19, 25},
      {{"-packetlength", "100", "-rate", "16000"}, 5, 16, 13, 18},
      {{"-complexity", "0"}, 1, 16, 17, 25.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.options, " ")));
    std::vector<std::string> options{"-tencent"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const std::string silk = run(kEncoder, speech, options);
    EXPECT_TRUE(silk == run(kEncoderPlain, speech, options)) << "vector code differs from plain";
    EXPECT_EQ(c.options.empty(), silk == by_default);
    const auto packets = silk_packets(silk);
    ASSERT_TRUE(packets.has_value());
    for (const std::size_t i : {std::size_t{0}, packets->size() / 2, packets->size() - 1}) {
      const PacketHeader header = packet_header(packets->at(i));
      EXPECT_FALSE(header.corrupt);
      EXPECT_EQ(header.frames, c.frames_per_packet) << "packet " << i;
      if (i == packets->size() / 2) {
        EXPECT_EQ(header.internal_khz, c.internal_khz);
      }
    }
    const double kbps = static_cast<double>(silk.size()) * 8 / seconds / 1000;
    EXPECT_GE(kbps, c.lowest_kbps);
    EXPECT_LE(kbps, c.highest_kbps);
    // No audio dropped: a last partial packet is filled with silence.
    const std::string decoded = run(kDecoder, silk, {});
    const std::size_t packet_bytes = kFrameBytes * static_cast<std::size_t>(c.frames_per_packet);
    EXPECT_EQ(decoded.size(), (speech.size() + packet_bytes - 1) / packet_bytes * packet_bytes);
    EXPECT_GT(best_aligned_correlation(pcm_samples(speech), pcm_samples(decoded), 480), 0.8);
  }
}

// The defaults spelt out are the defaults: the service may always pass them.
TEST_F(CodecOptions, DefaultsSpeltOutChangeNoByte) {
  const std::string speech = speech_at(24000);
  for (const bool tencent : {true, false}) {
    SCOPED_TRACE(tencent ? "tencent" : "sdk");
    std::vector<std::string> plain;
    if (tencent) plain.emplace_back("-tencent");
    std::vector<std::string> spelt = {"-Fs_API",       "24000", "-Fs_maxInternal", "24000", "-rate", "23000",
                                      "-packetlength", "20",    "-complexity",     "2"};
    spelt.insert(tencent ? spelt.begin() : spelt.end(), plain.begin(), plain.end());
    EXPECT_TRUE(run(kEncoder, speech, plain) == run(kEncoder, speech, spelt));
  }
}

}  // namespace
}  // namespace silk::tools::testing
