// The encoder with its vector code against encoder_plain, the codec's own
// scalar code: the same bytes for every clip, at every vector level this CPU
// runs (SILK_CODEC_SIMD caps the level the encoder picks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "codec_levels.hpp"
#include "testkit/audio.hpp"
#include "testkit/audio_speech.hpp"
#include "testkit/temp_dir.hpp"

namespace silk::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kEncoderPlain = SILKBRIDGE_ENCODER_PLAIN;

struct Clip {
  std::string name;
  Pcm pcm;
};

class EncoderIdentity : public CodecLevelTest {
 protected:
  std::optional<std::string> encode(const std::vector<std::string>& command, const fs::path& pcm) {
    const fs::path silk = bench_->fresh_path(".silk");
    std::vector<std::string> argv = command;
    argv.insert(argv.end(), {pcm.string(), silk.string(), "-tencent"});
    const ProgramRun run = run_program(argv);
    if (!run.ok()) {
      ADD_FAILURE() << argv.front() << " failed (" << run.status << "): " << run.output;
      return std::nullopt;
    }
    return read_file(silk);
  }

  // encoder_plain's file, then the encoder's at each level, must be the same bytes.
  void expect_identical(const Clip& clip) {
    SCOPED_TRACE(clip.name);
    const fs::path pcm = bench_->keep(clip.pcm);
    const std::optional<std::string> reference = encode({kEncoderPlain.string()}, pcm);
    ASSERT_TRUE(reference && reference->size() > 10);
    for (const char* level : codec_levels_to_run()) {
      const std::optional<std::string> fast = encode(at_level(*env_, level, SILKBRIDGE_ENCODER), pcm);
      if (!fast) continue;
      const auto [differs, _] = std::mismatch(fast->begin(), fast->end(), reference->begin(), reference->end());
      EXPECT_TRUE(*fast == *reference) << "at level " << level << ": " << fast->size() << " bytes against "
                                       << reference->size() << ", first difference at byte "
                                       << (differs - fast->begin());
    }
  }

  std::optional<Pcm> pcm_of_sample(const fs::path& file) {
    const std::string extension = file.extension().string();
    if (extension == ".pcm") return pcm_from_bytes(read_file(file));
    if (extension == ".wav" || extension == ".mp3") return bench_->mono_24k(file);
    return bench_->decode_silk(file);
  }
};

// One test per clip of the shared samples, so that each has its own time
// limit; a single placeholder that skips when there are none.
std::vector<std::string> shared_sample_names() {
  std::vector<std::string> names;
  const fs::path samples = SHARED_SAMPLES_DIR;
  for (const std::string sub : {"generated", "silk"}) {
    if (!fs::is_directory(samples / sub)) continue;
    for (const std::string& name : entry_names(samples / sub)) {
      if (!name.ends_with(".md")) names.push_back(sub + "/" + name);
    }
  }
  if (names.empty()) names.emplace_back();
  return names;
}

class SharedSampleIdentity : public EncoderIdentity, public ::testing::WithParamInterface<std::string> {};

TEST_P(SharedSampleIdentity, SameBytesOnEveryPath) {
  if (GetParam().empty()) GTEST_SKIP() << "no shared samples at " << SHARED_SAMPLES_DIR;
  const std::optional<Pcm> pcm = pcm_of_sample(fs::path(SHARED_SAMPLES_DIR) / GetParam());
  ASSERT_TRUE(pcm);
  expect_identical({GetParam(), *pcm});
}

INSTANTIATE_TEST_SUITE_P(Clips, SharedSampleIdentity, ::testing::ValuesIn(shared_sample_names()),
                         [](const auto& clip) { return test_name_of(clip.param); });

// Speech of every length the service's own suite sends, in several voices.
class SpeechIdentity : public EncoderIdentity, public ::testing::WithParamInterface<double> {};

TEST_P(SpeechIdentity, SameBytesOnEveryPath) {
  const std::vector<Utterance> voices = {
      {"en", "Speech codecs squeeze the human voice into a few kilobits per second."},
      {"de", "Guten Morgen, heute scheint die Sonne über der ganzen Stadt."},
      {"fr", "Le petit chat dort sur le canapé pendant que la pluie tombe dehors."},
      {"cmn", "今天天气很好，我们去公园散步吧。"}};
  const double seconds = GetParam();
  const Utterance& voice = voices[static_cast<std::size_t>(seconds * 2) % voices.size()];
  const SpeechClip recipe{"identity-" + voice.voice, {voice}, seconds, pcm_rate, "wav"};
  const std::optional<fs::path> file = speech_file(recipe, *ffmpeg_);
  ASSERT_TRUE(file);
  const std::optional<Pcm> pcm = bench_->mono_24k(*file);
  ASSERT_TRUE(pcm);
  expect_identical({recipe.name + " " + std::to_string(seconds) + " s", *pcm});
}

INSTANTIATE_TEST_SUITE_P(Lengths, SpeechIdentity, ::testing::Values(1.0, 2.5, 3.0, 4.0, 5.0, 6.0, 30.0, 60.0),
                         [](const auto& length) { return test_name_of(std::to_string(length.param)); });

// Signals that drive the fixed-point code to its limits: silence, clipping,
// full-scale noise, and lengths that end inside a frame.
TEST_F(EncoderIdentity, SignalsAtTheLimits) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> full_scale(-32768, 32767);
  Pcm noise(pcm_rate * 2);
  for (auto& sample : noise) sample = static_cast<std::int16_t>(full_scale(random));
  Pcm square(pcm_rate * 2);
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 37) % 2 == 0 ? 32767 : -32768;
  Pcm chirp(pcm_rate * 3 + 7);
  for (std::size_t i = 0; i < chirp.size(); ++i) {
    const double t = static_cast<double>(i) / pcm_rate;
    chirp[i] = static_cast<std::int16_t>(32000 * std::sin(2 * 3.141592653589793 * (50 + 2000 * t) * t));
  }
  const Clip clips[] = {{"silence", Pcm(pcm_rate, 0)},
                        {"one sample", Pcm(1, 1234)},
                        {"full-scale noise", noise},
                        {"clipped square wave", square},
                        {"loud chirp ending inside a frame", chirp}};
  for (const Clip& clip : clips) expect_identical(clip);
}

}  // namespace
}  // namespace silk::testing
