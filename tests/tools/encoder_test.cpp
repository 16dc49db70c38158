// The encoder tool: container framing, bit rate, short clips and encode-decode round trips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "tool_harness.hpp"

namespace silk::tools::testing {
namespace {

// Runs the encoder as a program of its own on generated tones and synthesised speech, then checks
// the SILK file it writes and what the decoder makes of it. Tests pass PCM bytes through encode()
// and either take the result apart with silk_packets() or hand it to decode(). The fixture keeps
// its files under fixed names in one scratch directory, so each call replaces the files of the
// call before, and the pipe test reads the in.pcm that encode() has just left.
constexpr std::size_t kFrameSamples = kFrameBytes / 2;
constexpr double kSampleRate = 24000;

// A voiced-sounding tone: harmonics of a slowly gliding pitch, `samples` long.
std::string harmonic_tone(std::size_t samples) {
  std::vector<std::int16_t> pcm(samples);
  double phase = 0;
  for (std::size_t i = 0; i < samples; ++i) {
    // The pitch swings between 110 and 170 Hz. Adding each sample's step to `phase`, instead of
    // computing it from `i`, keeps the wave free of jumps while the pitch moves.
    const double pitch = 140 + 30 * std::sin(2 * std::numbers::pi * 0.7 * static_cast<double>(i) / kSampleRate);
    phase += 2 * std::numbers::pi * pitch / kSampleRate;
    double value = 0;
    for (int harmonic = 1; harmonic <= 8; ++harmonic) value += std::sin(harmonic * phase) / harmonic;
    // The harmonics weigh 1, 1/2 and so on to 1/8, so `value` stays within about 2.72 and the
    // sample within 13,600, well inside 16 bits.
    pcm[i] = static_cast<std::int16_t>(5000 * value);
  }
  return pcm_bytes(pcm);
}

// Pearson correlation of `input` with `output` delayed by the best lag of up to one frame.
double best_aligned_correlation(const std::vector<std::int16_t>& input, const std::vector<std::int16_t>& output) {
  // Also the result when no lag can be scored, as with empty or silent output, so such output
  // misses the 0.8 the round trip asks for.
  double best = -1;
  for (std::size_t lag = 0; lag <= kFrameSamples && lag < output.size(); ++lag) {
    // The overlap shrinks as the lag grows, which keeps output[i + lag] in range; the loop's lag <
    // output.size() keeps the subtraction from wrapping.
    const std::size_t n = std::min(input.size(), output.size() - lag);
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double x = input[i], y = output[i + lag];
      xy += x * y;
      xx += x * x;
      yy += y * y;
    }
    if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
  }
  return best;
}

class EncoderTest : public ::testing::Test {
 protected:
  // Encodes `pcm` and returns the SILK file; fails the test when the encoder does.
  std::string encode(const std::string& pcm, bool tencent) {
    write_file(dir_ / "in.pcm", pcm);
    std::vector<std::string> args{(dir_ / "in.pcm").string(), (dir_ / "out.silk").string()};
    if (tencent) args.emplace_back("-tencent");
    const RunResult run = run_tool(kEncoder, args);
    // Not ASSERT: gtest's fatal checks work only in functions that return void.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    return read_file(dir_ / "out.silk");
  }

  std::string decode(const std::string& silk) {
    write_file(dir_ / "in.silk", silk);
    const RunResult run = run_tool(kDecoder, {(dir_ / "in.silk").string(), (dir_ / "out.pcm").string()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return read_file(dir_ / "out.pcm");
  }

  ScratchDir dir_;
};

TEST_F(EncoderTest, FramesPacketsAsEachVariantRequires) {
  struct Case {
    bool tencent;
    std::string head;
    bool ends_with_terminator;
  };
  const Case cases[] = {{true, std::string("\x02#!SILK_V3"), false}, {false, "#!SILK_V3", true}};
  const std::string tone = harmonic_tone(50 * kFrameSamples);
  for (const auto& [tencent, head, ends_with_terminator] : cases) {
    SCOPED_TRACE(tencent ? "tencent" : "sdk");
    const std::string silk = encode(tone, tencent);
    EXPECT_EQ(silk.substr(0, head.size()), head);
    // Compares two truths, so the sdk file must end with the marker and the tencent file must not.
    // The size check keeps the subtraction from wrapping on a very short file.
    EXPECT_EQ(silk.size() >= 2 && silk.substr(silk.size() - 2) == "\xff\xff", ends_with_terminator);
    const auto packets = silk_packets(silk);
    ASSERT_TRUE(packets.has_value());
    EXPECT_EQ(packets->size(), 50u);
    // Nothing after the packets but the terminator.
    EXPECT_EQ(silk, silk_file(*packets, tencent));
  }
}

TEST_F(EncoderTest, BothVariantsCarryTheSameAudio) {
  const std::string tone = harmonic_tone(20 * kFrameSamples);
  EXPECT_EQ(decode(encode(tone, true)), decode(encode(tone, false)));
}

TEST_F(EncoderTest, ClipShorterThanAFrameBecomesOneFrame) {
  const std::string silk = encode(harmonic_tone(100), true);
  const auto packets = silk_packets(silk);
  ASSERT_TRUE(packets.has_value());
  EXPECT_EQ(packets->size(), 1u);
  // The 100 samples are 200 bytes of input, yet a full frame comes back.
  EXPECT_EQ(decode(silk).size(), kFrameBytes);
}

// A pipe has no size to read up to: the encoder reads until the end, however
// many times its buffer has to grow, and encodes what a file of the same
// bytes gives.
TEST_F(EncoderTest, ReadsAPipeToItsEndLikeAFile) {
  // The last two sizes end inside a frame, so the padding of the final frame is compared as well.
  for (const std::size_t bytes : {kFrameBytes, std::size_t{64} << 10, (std::size_t{192} << 10) + kFrameBytes}) {
    SCOPED_TRACE(std::to_string(bytes) + " bytes");
    const std::string pcm = harmonic_tone(bytes / 2);
    const std::string from_file = encode(pcm, true);
    const fs::path piped = dir_ / "piped.silk";
    // The shell takes the paths as $0, $1 and $2, so they need no quoting inside the script. A
    // pipeline's status is that of its last command, here the encoder.
    const RunResult run = run_tool("/bin/sh", {"-c", "cat \"$0\" | \"$1\" /dev/stdin \"$2\" -tencent",
                                               (dir_ / "in.pcm").string(), kEncoder.string(), piped.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(read_file(piped) == from_file) << "the piped input gave other packets";
  }
}

// Real speech, made once for the suite when espeak-ng and ffmpeg are installed.
class EncoderOnSpeech : public EncoderTest {
 protected:
  static void SetUpTestSuite() {
    ScratchDir work;
    const std::string wav = (work / "speech.wav").string();
    const std::string pcm = (work / "speech.pcm").string();
    const std::string command =
        "espeak-ng -w '" + wav +
        "' 'The quick brown fox jumps over the lazy dog. Voice messages are short, "
        "so the encoder has to get every frame right.' >/dev/null 2>&1 && "
        "ffmpeg -loglevel error -y -i '" + wav + "' -ac 1 -ar 24000 -f s16le '" + pcm + "' >/dev/null 2>&1";
    // The two commands are joined by &&, so if either fails `speech_` stays empty and SetUp()
    // skips each test.
    if (std::system(command.c_str()) == 0) speech_ = read_file(pcm);
  }

  void SetUp() override {
    if (!speech_ || speech_->size() < 100 * kFrameBytes) GTEST_SKIP() << "espeak-ng or ffmpeg unavailable";
  }

  static inline std::optional<std::string> speech_;
};

TEST_F(EncoderOnSpeech, StaysBelowTheBitRateClientsAccept) {
  // Two bytes a sample. The rate below counts the whole file, header and packet counts included:
  // ten seconds may take up to 31,250 bytes.
  const double seconds = static_cast<double>(speech_->size()) / 2 / kSampleRate;
  for (const bool tencent : {true, false}) {
    SCOPED_TRACE(tencent ? "tencent" : "sdk");
    const double bits_per_second = static_cast<double>(encode(*speech_, tencent).size()) * 8 / seconds;
    EXPECT_LT(bits_per_second, 25000);
    EXPECT_GT(bits_per_second, 10000);
  }
}

TEST_F(EncoderOnSpeech, RoundTripKeepsWholeFramesAndTheWaveform) {
  const std::string input = speech_->substr(0, speech_->size() - 2 * 77);  // not a whole number of frames
  const std::string output = decode(encode(input, true));
  // Rounds up, as the last partial frame is padded: with 960-byte frames, 95,846 bytes make 100
  // frames.
  const std::size_t frames = (input.size() + kFrameBytes - 1) / kFrameBytes;
  ASSERT_EQ(output.size(), frames * kFrameBytes);
  // The codec is lossy and may delay the signal, so the waveform is compared by its shape at the
  // best lag, not byte for byte.
  EXPECT_GE(best_aligned_correlation(pcm_samples(input), pcm_samples(output)), 0.8);
}

}  // namespace
}  // namespace silk::tools::testing
