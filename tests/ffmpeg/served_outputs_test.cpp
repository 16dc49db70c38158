// What the served ffmpeg reads and writes beyond MP3 and WAV at 24 kHz: a
// caller's raw audio/L16 PCM, Opus in Ogg as Telegram and Discord take voice
// (Ogg, Opus, mono, as long as the input), and MP3, WAV and PCM at the other
// rates a caller may ask for, read back with Debian's ffprobe.
#include "testkit/audio.hpp"
#include "testkit/ffprobe_fields.hpp"
#include "conversion/input_audio.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <map>

namespace silk::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSamples = SHARED_SAMPLES_DIR;

class ServedOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<fs::path> ffmpeg = served_ffmpeg();
    if (!ffmpeg) GTEST_SKIP() << "no served ffmpeg";
    const std::optional<fs::path> ffprobe = find_program("ffprobe");
    if (!ffprobe) GTEST_SKIP() << "Debian's ffprobe is not installed";
    if (!fs::is_directory(kSamples / "generated")) GTEST_SKIP() << "no shared samples at " << kSamples;
    ffmpeg_ = *ffmpeg;
    ffprobe_ = *ffprobe;
  }

  // `seconds` of speech as PCM s16le mono at `rate`, made with the served ffmpeg.
  fs::path speech_pcm(const std::string& sample, int rate) {
    const fs::path pcm = dir_ / fmt::format("{}-{}.pcm", sample, rate);
    const ProgramRun run = run_program({ffmpeg_.string(), "-nostdin", "-loglevel", "error", "-y", "-i",
                                        (kSamples / "generated" / sample).string(), "-ac", "1", "-ar",
                                        std::to_string(rate), "-f", "s16le", pcm.string()});
    EXPECT_TRUE(run.ok()) << run.output;
    return pcm;
  }

  // The served ffmpeg from PCM at `rate` to `out`, with `options` before the output.
  void convert(const fs::path& pcm, int rate, const std::vector<std::string>& options, const fs::path& out) {
    std::vector<std::string> argv{ffmpeg_.string(), "-nostdin", "-hide_banner", "-loglevel", "error", "-xerror",
                                  "-f", "s16le", "-ar", std::to_string(rate), "-ac", "1", "-i", pcm.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(out.string());
    const ProgramRun run = run_program(argv);
    ASSERT_TRUE(run.ok()) << run.output;
  }

  fs::path ffmpeg_;
  fs::path ffprobe_;
  TempDir dir_;
};

TEST_F(ServedOutputs, OpusInOggPlaysAsTelegramExpects) {
  struct Case {
    std::string sample;
    int rate_in;
    std::string bit_rate;
  };
  const Case cases[] = {
      {"en-2s-8000hz-1ch.wav", 8000, "16000"},       {"cmn-8s-16000hz-1ch.wav", 16000, "24000"},
      {"cmn-8s-16000hz-1ch.wav", 24000, "32000"},    {"de-5s-44100hz-2ch.wav", 44100, "48000"},
      {"ja-3s-48000hz-1ch.wav", 48000, "32000"},     {"ru-6s-22050hz-1ch.mp3", 22050, "12000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} at {} Hz, {} bit/s", c.sample, c.rate_in, c.bit_rate));
    const fs::path pcm = speech_pcm(c.sample, c.rate_in);
    const double seconds_in = static_cast<double>(fs::file_size(pcm)) / 2 / c.rate_in;
    const fs::path ogg = dir_ / "voice.ogg";
    convert(pcm, c.rate_in, {"-ac", "1", "-c:a", "libopus", "-b:a", c.bit_rate, "-f", "ogg", "-y"}, ogg);
    const auto values = ffprobe_fields(ffprobe_, ogg);
    EXPECT_EQ(values.count("format_name") ? values.at("format_name") : "", "ogg");
    EXPECT_EQ(values.count("codec_name") ? values.at("codec_name") : "", "opus");
    EXPECT_EQ(values.count("channels") ? values.at("channels") : "", "1");
    ASSERT_TRUE(values.count("duration"));
    EXPECT_NEAR(std::stod(values.at("duration")), seconds_in, 0.020);
    // The bit rate asked for is what the file carries, within the Ogg pages' overhead.
    const double bits_per_second = static_cast<double>(fs::file_size(ogg)) * 8 / seconds_in;
    EXPECT_NEAR(bits_per_second / std::stod(c.bit_rate), 1.0, 0.25);
  }
}

// libopus codes at 8, 12, 16, 24 or 48 kHz and refuses any other -ar; an
// Ogg Opus file always says 48000 Hz, its playback rate, whatever was coded.
TEST_F(ServedOutputs, OpusTakesOnlyItsOwnRates) {
  const fs::path pcm = speech_pcm("cmn-8s-16000hz-1ch.wav", 24000);
  for (const int rate : {8000, 12000, 16000, 22050, 24000, 32000, 44100, 48000}) {
    SCOPED_TRACE(rate);
    const fs::path ogg = dir_ / fmt::format("voice-{}.ogg", rate);
    const ProgramRun run = run_program({ffmpeg_.string(), "-nostdin", "-loglevel", "error", "-f", "s16le", "-ar",
                                        "24000", "-ac", "1", "-i", pcm.string(), "-ac", "1", "-ar",
                                        std::to_string(rate), "-c:a", "libopus", "-f", "ogg", ogg.string()});
    const bool opus_rate = 48000 % rate == 0;
    EXPECT_EQ(run.ok(), opus_rate) << run.output;
    if (opus_rate) {
      EXPECT_EQ(ffprobe_fields(ffprobe_, ogg)["sample_rate"], "48000");
    }
  }
}

TEST_F(ServedOutputs, WritesEachFormatAtTheRateAskedFor) {
  struct Case {
    std::string suffix;
    std::vector<std::string> format_options;
    std::string format_name;
    std::string codec;
  };
  const Case formats[] = {
      {".mp3", {"-c:a", "libmp3lame", "-b:a", "64k"}, "mp3", "mp3"},
      {".wav", {}, "wav", "pcm_s16le"},
      {".pcm", {"-f", "s16le"}, "", ""},
  };
  const fs::path pcm = speech_pcm("cmn-8s-16000hz-1ch.wav", 24000);
  const double seconds_in = static_cast<double>(fs::file_size(pcm)) / 2 / 24000;
  for (const Case& format : formats) {
    for (const int rate : {8000, 16000, 22050, 32000, 44100, 48000}) {
      SCOPED_TRACE(fmt::format("{} at {} Hz", format.suffix, rate));
      const fs::path out = dir_ / ("out" + format.suffix);
      std::vector<std::string> options{"-y", "-ac", "1", "-ar", std::to_string(rate)};
      options.insert(options.end(), format.format_options.begin(), format.format_options.end());
      convert(pcm, 24000, options, out);
      if (format.format_name.empty()) {  // raw PCM has nothing to probe: its length tells the rate
        EXPECT_NEAR(static_cast<double>(fs::file_size(out)) / 2 / rate, seconds_in, 0.001);
        continue;
      }
      const auto values = ffprobe_fields(ffprobe_, out);
      EXPECT_EQ(values.count("format_name") ? values.at("format_name") : "", format.format_name);
      EXPECT_EQ(values.count("codec_name") ? values.at("codec_name") : "", format.codec);
      EXPECT_EQ(values.count("sample_rate") ? values.at("sample_rate") : "", std::to_string(rate));
      EXPECT_EQ(values.count("channels") ? values.at("channels") : "", "1");
    }
  }
}

// Big-endian stereo PCM, as audio/L16 comes, read with the options the format
// sniffer gives: the same speech as our own little-endian mono of it.
TEST_F(ServedOutputs, ReadsACallersRawPcm) {
  const fs::path wav = kSamples / "generated" / "de-5s-44100hz-2ch.wav";
  const fs::path big_endian = dir_ / "l16.pcm";
  // Made by Debian's ffmpeg: the served one writes only what the service sends.
  const std::optional<fs::path> debian = find_program("ffmpeg");
  if (!debian) GTEST_SKIP() << "Debian's ffmpeg is not installed";
  const ProgramRun made = run_program({debian->string(), "-nostdin", "-loglevel", "error", "-y", "-i", wav.string(),
                                       "-f", "s16be", big_endian.string()});
  ASSERT_TRUE(made.ok()) << made.output;
  std::vector<std::string> argv{ffmpeg_.string(), "-nostdin", "-loglevel", "error", "-y"};
  for (const std::string& option : conversion::ffmpeg_input_options({.rate = 44100, .channels = 2, .big_endian = true})) {
    argv.push_back(option);
  }
  const fs::path from_raw = dir_ / "from-raw.pcm";
  argv.insert(argv.end(), {"-i", big_endian.string(), "-ac", "1", "-ar", "24000", "-f", "s16le", from_raw.string()});
  const ProgramRun read = run_program(argv);
  ASSERT_TRUE(read.ok()) << read.output;
  const fs::path from_wav = dir_ / "from-wav.pcm";
  const ProgramRun direct = run_program({ffmpeg_.string(), "-nostdin", "-loglevel", "error", "-y", "-i", wav.string(),
                                         "-ac", "1", "-ar", "24000", "-f", "s16le", from_wav.string()});
  ASSERT_TRUE(direct.ok()) << direct.output;
  EXPECT_GT(fs::file_size(from_raw), 24000u * 2 * 4);
  EXPECT_TRUE(read_file(from_raw) == read_file(from_wav)) << "raw PCM read otherwise than the same audio in WAV";
}

}  // namespace
}  // namespace silk::testing
