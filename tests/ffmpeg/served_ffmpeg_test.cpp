// The ffmpeg the service is served with (our own audio-only build of Debian's
// ffmpeg source) against Debian's ffmpeg, on the service's two calls with
// their exact argument lists: the same output, byte for byte, and the same
// values for the output probe, on speech in every format users upload. Its
// MP3 encoder is our own speed build of Debian's LAME, so the MP3 call is also
// held to Debian's bytes on the signals where floating-point shortcuts show:
// silence, the last bit, tones, noise and clipping.
#include "conversion/output_probe.hpp"
#include "conversion/tool_calls.hpp"
#include "testkit/audio.hpp"
#include "testkit/audio_speech.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>

namespace silk::testing {
namespace {

namespace fs = std::filesystem;

// An upload made from a source file with Debian's ffmpeg.
struct UploadFormat {
  std::string name;
  std::string suffix;                // picks the container
  std::vector<std::string> options;  // between the source and the upload
  std::string fixture;               // the source when not the speech clip
};

const std::vector<std::string> phone_video = {
    "-f", "lavfi", "-i", "color=size=160x120:rate=15", "-map", "0:a", "-map", "1:v", "-shortest",
    "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-b:a", "64k"};

std::vector<std::string> with(std::vector<std::string> first, const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

const std::vector<UploadFormat> upload_formats = {
    {"mp3 128k stereo", ".mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, ""},
    {"mp3 VBR mono 22050 Hz", ".mp3", {"-ac", "1", "-ar", "22050", "-c:a", "libmp3lame", "-q:a", "6"}, ""},
    {"mpeg layer 2", ".mp2", {"-c:a", "mp2", "-b:a", "128k"}, ""},
    {"wav s16", ".wav", {"-c:a", "pcm_s16le"}, ""},
    {"wav u8 mono 8000 Hz", ".wav", {"-ac", "1", "-ar", "8000", "-c:a", "pcm_u8"}, ""},
    {"wav s24 48000 Hz", ".wav", {"-ar", "48000", "-c:a", "pcm_s24le"}, ""},
    {"wav float", ".wav", {"-c:a", "pcm_f32le"}, ""},
    {"wav a-law 8000 Hz", ".wav", {"-ac", "1", "-ar", "8000", "-c:a", "pcm_alaw"}, ""},
    {"wav mu-law 8000 Hz", ".wav", {"-ac", "1", "-ar", "8000", "-c:a", "pcm_mulaw"}, ""},
    {"wav IMA ADPCM", ".wav", {"-c:a", "adpcm_ima_wav"}, ""},
    {"wav Microsoft ADPCM", ".wav", {"-c:a", "adpcm_ms"}, ""},
    {"wav GSM 6.10", ".wav", {"-ac", "1", "-ar", "8000", "-c:a", "libgsm_ms"}, ""},
    {"wave64", ".w64", {"-c:a", "pcm_s16le"}, ""},
    {"ogg opus", ".ogg", {"-c:a", "libopus", "-b:a", "32k"}, ""},
    {"opus mono", ".opus", {"-ac", "1", "-c:a", "libopus", "-b:a", "24k"}, ""},
    {"ogg vorbis", ".ogg", {"-c:a", "libvorbis", "-q:a", "3"}, ""},
    {"ogg flac", ".oga", {"-c:a", "flac"}, ""},
    {"m4a aac", ".m4a", {"-c:a", "aac", "-b:a", "96k"}, ""},
    {"aac adts", ".aac", {"-c:a", "aac", "-b:a", "64k"}, ""},
    {"m4a alac", ".m4a", {"-c:a", "alac"}, ""},
    {"flac", ".flac", {"-c:a", "flac"}, ""},
    {"webm opus", ".webm", {"-c:a", "libopus", "-b:a", "32k"}, ""},
    {"matroska vorbis", ".mka", {"-c:a", "libvorbis"}, ""},
    {"aiff", ".aiff", {}, ""},
    {"caf", ".caf", {}, ""},
    {"caf alac", ".caf", {"-c:a", "alac"}, ""},
    {"phone video mp4", ".mp4", phone_video, ""},
    {"phone video mov", ".mov", phone_video, ""},
    {"amr-nb", ".amr", {"-c:a", "copy"}, "speech-8k.amr"},
    {"amr-nb in 3gp", ".3gp", {"-c:a", "copy"}, "speech-8k.amr"},
    {"amr-wb", ".awb", {"-c:a", "copy", "-f", "amr"}, "speech-16k.awb"},
};

// A second of a generated signal, as the decoder hands PCM to ffmpeg.
struct Signal {
  std::string name;
  std::function<double(std::size_t)> sample;  // of the sample's index; clipped to 16 bits
  std::size_t samples = pcm_rate;
};

double sine(std::size_t at, double hertz) {
  return std::sin(2 * std::numbers::pi * hertz * static_cast<double>(at) / pcm_rate);
}

// Repeatable noise in [-1, 1].
double noise(std::size_t at) {
  std::uint32_t x = static_cast<std::uint32_t>(at) * 2654435761u + 12345u;
  x ^= x >> 15;
  x *= 2246822519u;
  x ^= x >> 13;
  return static_cast<double>(x) / 2147483647.5 - 1.0;
}

const std::vector<Signal> hard_signals = {
    {"silence", [](std::size_t) { return 0.0; }},
    {"one bit of dither", [](std::size_t at) { return std::round(noise(at)); }},
    {"quiet 1 kHz tone", [](std::size_t at) { return 30 * sine(at, 1000); }},
    {"loud chord", [](std::size_t at) { return 10000 * (sine(at, 220) + sine(at, 277) + sine(at, 330)); }},
    {"sweep to 12 kHz", [](std::size_t at) { return 16000 * sine(at, 6 * static_cast<double>(at) / pcm_rate * 1000); }},
    {"white noise at full scale", [](std::size_t at) { return 32767 * noise(at); }},
    {"sine clipped tenfold", [](std::size_t at) { return 327670 * sine(at, 440); }},
    {"square wave at full scale", [](std::size_t at) { return sine(at, 100) >= 0 ? 32767.0 : -32768.0; }},
    {"one frame and a sample", [](std::size_t at) { return 8000 * sine(at, 3000); }, 1153},
};

Pcm render(const Signal& signal) {
  Pcm pcm(signal.samples);
  for (std::size_t at = 0; at < pcm.size(); ++at)
    pcm[at] = static_cast<std::int16_t>(std::clamp(std::round(signal.sample(at)), -32768.0, 32767.0));
  return pcm;
}

struct CallResult {
  ProgramRun run;
  std::string output_file;
};

// Where two outputs first part, for a failure a person can read.
std::string first_difference(const std::string& ours, const std::string& debians) {
  std::size_t at = 0;
  while (at < ours.size() && at < debians.size() && ours[at] == debians[at]) ++at;
  return fmt::format("ours has {} bytes, Debian's {}; they differ from byte {}", ours.size(), debians.size(), at);
}

std::string text_of(const std::optional<std::string_view>& value) {
  return value ? std::string(*value) : std::string("(none)");
}

class ServedFfmpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<fs::path> debian = find_program("ffmpeg");
    if (!debian) GTEST_SKIP() << "ffmpeg is not installed";
    if (!find_program("espeak-ng")) GTEST_SKIP() << "espeak-ng is not installed";
    const std::optional<fs::path> served = served_ffmpeg();
    ASSERT_TRUE(served);
    if (fs::equivalent(*served, *debian)) GTEST_SKIP() << "the service is served with Debian's ffmpeg itself";
    debian_ = *debian;
    served_ = *served;
    bench_ = std::make_unique<AudioWorkbench>(debian_);
  }

  // Two voices, one on each side, so that the channel mixing is heard.
  std::optional<fs::path> speech() {
    return speech_file({"served-ffmpeg", {{"en", "Seven ships sailed to the harbour at noon."},
                                          {"de", "Der Wind weht kalt über das Meer."}},
                        3.0, 44100, "wav"},
                       debian_);
  }

  std::optional<fs::path> make_upload(const fs::path& speech, const UploadFormat& format) {
    const fs::path source = format.fixture.empty() ? speech : fs::path(FFMPEG_FIXTURES_DIR) / format.fixture;
    const fs::path upload = bench_->fresh_path(format.suffix);
    const std::vector<std::string> argv = with(
        with({debian_.string(), "-nostdin", "-hide_banner", "-loglevel", "error", "-i", source.string()},
             format.options),
        {"-map_metadata", "-1", upload.string()});
    const ProgramRun run = run_program(argv);
    if (!run.ok()) {
      ADD_FAILURE() << "cannot make the upload: " << run.output;
      return std::nullopt;
    }
    return upload;
  }

  // The service's call with `ffmpeg` in the place of ./ffmpeg.
  CallResult run_call(const fs::path& ffmpeg, const conversion::ToolCall& call, const fs::path& output) {
    std::vector<std::string> argv = {ffmpeg.string()};
    argv.insert(argv.end(), call.args.begin(), call.args.end());
    CallResult result{run_program(argv), ""};
    EXPECT_TRUE(result.run.ok()) << ffmpeg << " failed: " << result.run.output;
    if (fs::exists(output)) result.output_file = read_file(output);
    return result;
  }

  // The service's call that reads an upload, by both builds.
  void expect_same_pcm(const fs::path& upload) {
    const fs::path ours_pcm = bench_->fresh_path(".pcm");
    const fs::path debians_pcm = bench_->fresh_path(".pcm");
    const CallResult ours =
        run_call(served_, conversion::audio_to_pcm_call(upload.string(), ours_pcm.string()), ours_pcm);
    const CallResult debians =
        run_call(debian_, conversion::audio_to_pcm_call(upload.string(), debians_pcm.string()), debians_pcm);

    EXPECT_GT(debians.output_file.size(), 2u * pcm_rate);  // over a second of PCM
    EXPECT_TRUE(ours.output_file == debians.output_file)
        << first_difference(ours.output_file, debians.output_file);

    const conversion::ProbeValues our_probe = conversion::probe_output(ours.run.output);
    const conversion::ProbeValues debians_probe = conversion::probe_output(debians.run.output);
    EXPECT_TRUE(debians_probe.sample_rate && debians_probe.bit_rate) << debians.run.output;
    EXPECT_EQ(text_of(our_probe.sample_rate), text_of(debians_probe.sample_rate));
    EXPECT_EQ(text_of(our_probe.bit_rate), text_of(debians_probe.bit_rate));
  }

  // The service's call that writes a reply, by both builds.
  void expect_same_output(const fs::path& pcm_file, const std::string& suffix) {
    const fs::path ours_file = bench_->fresh_path(suffix);
    const fs::path debians_file = bench_->fresh_path(suffix);
    const CallResult ours =
        run_call(served_, conversion::pcm_to_audio_call(pcm_file.string(), ours_file.string()), ours_file);
    const CallResult debians =
        run_call(debian_, conversion::pcm_to_audio_call(pcm_file.string(), debians_file.string()), debians_file);
    EXPECT_GT(debians.output_file.size(), 400u);
    EXPECT_TRUE(ours.output_file == debians.output_file)
        << first_difference(ours.output_file, debians.output_file);
  }

  fs::path debian_;
  fs::path served_;
  std::unique_ptr<AudioWorkbench> bench_;
};

// Whatever its format, the service names an upload by the request's type
// word, and ffmpeg weighs that name when it guesses the format.
TEST_F(ServedFfmpeg, ReadsEveryUploadFormatAsDebiansFfmpegDoes) {
  const std::optional<fs::path> clip = speech();
  ASSERT_TRUE(clip);
  for (const UploadFormat& format : upload_formats) {
    const std::optional<fs::path> made = make_upload(*clip, format);
    if (!made) continue;
    for (const std::string type : {"mp3", "wav"}) {
      SCOPED_TRACE(format.name + " sent as " + type);
      expect_same_pcm(bench_->keep(read_file(*made), "." + type));
    }
  }
}

TEST_F(ServedFfmpeg, WritesMp3AndWavAsDebiansFfmpegDoes) {
  const std::optional<fs::path> clip = speech();
  ASSERT_TRUE(clip);
  const std::optional<Pcm> pcm = bench_->mono_24k(*clip);
  ASSERT_TRUE(pcm);
  const fs::path pcm_file = bench_->keep(*pcm);
  for (const std::string suffix : {".mp3", ".wav"}) {
    SCOPED_TRACE(suffix);
    expect_same_output(pcm_file, suffix);
  }
}

TEST_F(ServedFfmpeg, WritesMp3AsDebiansLameDoesOnHardSignals) {
  for (const Signal& signal : hard_signals) {
    SCOPED_TRACE(signal.name);
    expect_same_output(bench_->keep(render(signal)), ".mp3");
  }
}

}  // namespace
}  // namespace silk::testing
