// The decoder with its vector code against decoder_plain, the codec's own
// scalar code: the same audio, or the same refusal, for every SILK file, at
// every vector level this CPU runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "codec_levels.hpp"
#include "silk_container.hpp"
#include "testkit/audio.hpp"
#include "testkit/audio_speech.hpp"
#include "testkit/temp_dir.hpp"

namespace silk::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kDecoderPlain = SILKBRIDGE_DECODER_PLAIN;

// A run that leaves no output file has an empty pcm, so a refusal is compared by exit status and
// by the absence of audio.
struct Decode {
  int status = -1;
  std::string pcm;
};

class DecoderIdentity : public CodecLevelTest {
 protected:
  Decode decode(std::vector<std::string> command, const fs::path& silk) {
    // The path must be one no earlier run wrote to, because any file found there below is taken as
    // this run's output.
    const fs::path pcm = bench_->fresh_path(".pcm");
    // Input and output go last, so a plain command and one prefixed with env and the level setting
    // both work here.
    command.insert(command.end(), {silk.string(), pcm.string()});
    const ProgramRun run = run_program(command);
    return {run.status, fs::exists(pcm) ? read_file(pcm) : std::string()};
  }

  // decoder_plain's verdict and audio, then the decoder's at each level, must be the same.
  void expect_identical(const std::string& name, const std::string& silk_bytes, bool must_decode = true) {
    SCOPED_TRACE(name);
    const fs::path silk = bench_->keep(silk_bytes, ".silk");
    const Decode reference = decode({kDecoderPlain.string()}, silk);
    if (must_decode) {
      // A failed ASSERT leaves only this function, so the calling test goes on to its next file.
      ASSERT_EQ(reference.status, 0);
    }
    for (const char* level : codec_levels_to_run()) {
      const Decode fast = decode(at_level(*env_, level, SILKBRIDGE_DECODER), silk);
      EXPECT_EQ(fast.status, reference.status) << "at level " << level;
      // The four-iterator form stops at the end of the shorter buffer. If 960 bytes match the
      // start of a 1000-byte reference, the reported offset is 960.
      const auto [differs, _] = std::mismatch(fast.pcm.begin(), fast.pcm.end(), reference.pcm.begin(),
                                              reference.pcm.end());
      // The whole strings are compared, so a difference in length alone also fails. EXPECT_EQ
      // would print both binary buffers on failure.
      EXPECT_TRUE(fast.pcm == reference.pcm) << "at level " << level << ": " << fast.pcm.size() << " bytes against "
                                             << reference.pcm.size() << ", first difference at byte "
                                             << (differs - fast.pcm.begin());
    }
  }

  // Returns the bytes of an encoded SILK file, or nullopt when the speech clip or its conversion
  // to PCM is unavailable. Callers assert on the result, so a missing clip fails the test instead
  // of skipping it.
  std::optional<std::string> encoded_speech(double seconds) {
    const std::vector<Utterance> voices = {
        {"en", "Speech codecs squeeze the human voice into a few kilobits per second."},
        {"de", "Guten Morgen, heute scheint die Sonne über der ganzen Stadt."},
        {"cmn", "今天天气很好，我们去公园散步吧。"}};
    // The length picks the voice: 2.5 s gives 5 % 3 = 2, the third entry, while 5 s gives 10 % 3 =
    // 1 and 6 s gives 12 % 3 = 0.
    const Utterance& voice = voices[static_cast<std::size_t>(seconds * 2) % voices.size()];
    const std::optional<fs::path> file =
        speech_file({"decoder-identity-" + voice.voice, {voice}, seconds, pcm_rate, "wav"}, *ffmpeg_);
    if (!file) return std::nullopt;
    const std::optional<Pcm> pcm = bench_->mono_24k(*file);
    if (!pcm) return std::nullopt;
    return bench_->encode_silk(*pcm);
  }
};

// Every SILK file among the shared samples: real voice messages and the
// codec's own test vectors, at every internal rate; one placeholder that
// skips when there are none.
std::vector<std::string> shared_silk_names() {
  std::vector<std::string> names;
  const fs::path silk = fs::path(SHARED_SAMPLES_DIR) / "silk";
  if (fs::is_directory(silk)) {
    for (const std::string& name : entry_names(silk)) {
      const std::string extension = fs::path(name).extension().string();
      // The match is case-sensitive, so a name ending in ".SILK" is left out.
      if (extension == ".silk" || extension == ".amr" || extension == ".bit") names.push_back(name);
    }
  }
  // The empty name keeps the parameter list from being empty; the test body recognises it and
  // skips.
  if (names.empty()) names.emplace_back();
  return names;
}

class SharedSilkIdentity : public DecoderIdentity, public ::testing::WithParamInterface<std::string> {};

TEST_P(SharedSilkIdentity, SameAudioOnEveryPath) {
  if (GetParam().empty()) GTEST_SKIP() << "no shared samples at " << SHARED_SAMPLES_DIR;
  // must_decode keeps its default here, so a shared file that decoder_plain refuses fails the
  // test.
  expect_identical(GetParam(), read_file(fs::path(SHARED_SAMPLES_DIR) / "silk" / GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Files, SharedSilkIdentity, ::testing::ValuesIn(shared_silk_names()),
                         [](const auto& file) { return test_name_of(file.param); });

// Our encoder's files at every length the service's own suite sends.
class SpeechDecodeIdentity : public DecoderIdentity, public ::testing::WithParamInterface<double> {};

TEST_P(SpeechDecodeIdentity, SameAudioOnEveryPath) {
  const std::optional<std::string> silk = encoded_speech(GetParam());
  ASSERT_TRUE(silk);
  expect_identical(std::to_string(GetParam()) + " s", *silk);
}

// Test names may hold only letters, digits and underscores, so 2.5 becomes "2_500000".
INSTANTIATE_TEST_SUITE_P(Lengths, SpeechDecodeIdentity, ::testing::Values(1.0, 2.5, 5.0, 30.0, 60.0),
                         [](const auto& length) { return test_name_of(std::to_string(length.param)); });

// Damaged files drive concealment and the filters' extremes: lost packets,
// packets of random bytes, packets with flipped bits. A file the codec
// refuses must be refused alike.
TEST_F(DecoderIdentity, DamagedFilesGiveTheSameAudioOrTheSameRefusal) {
  const std::optional<std::string> silk = encoded_speech(6.0);
  ASSERT_TRUE(silk);
  tools::SilkStream stream;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(silk->data());
  // A false result means the container parsed.
  ASSERT_FALSE(tools::parse_silk_container({bytes, silk->size()}, stream));
  // The fixed seed repeats the same damage on every run, while sharing one generator makes each
  // round differ.
  std::mt19937 random(7);
  const auto damaged = [&](auto damage) {
    std::vector<std::vector<std::uint8_t>> packets;
    for (std::size_t i = 0; i < stream.packets.size(); ++i) {
      // Each packet is copied before it is damaged, so every case starts from the intact stream.
      packets.emplace_back(stream.packets[i].begin(), stream.packets[i].end());
      damage(i, packets.back());
    }
    const std::vector<std::uint8_t> file = tools::serialize_silk_container(tools::ContainerVariant::tencent, packets);
    return std::string(file.begin(), file.end());
  };
  // Packets 1, 5, 9 and so on are emptied but stay in the list, which keeps the others at their
  // index. The decoder must still accept this file.
  expect_identical("every fourth packet lost", damaged([](std::size_t i, auto& packet) {
                     if (i % 4 == 1) packet.clear();
                   }));
  expect_identical("a run of lost packets", damaged([](std::size_t i, auto& packet) {
                     if (i >= 20 && i < 40) packet.clear();
                   }));
  for (int round = 0; round < 6; ++round) {
    expect_identical("random packets, round " + std::to_string(round),
                     damaged([&](std::size_t i, auto& packet) {
                       // Packets 0, 3, 6 and so on get new bytes at their old length; the two
                       // between them stay intact.
                       if (i % 3 != 0) return;
                       for (auto& byte : packet) byte = static_cast<std::uint8_t>(random());
                     }),
                     false);
    // One bit flips in each packet that has bytes; a draw of 3 for the bit gives the mask 8. The
    // empty check also prevents a modulo by zero.
    expect_identical("flipped bits, round " + std::to_string(round), damaged([&](std::size_t, auto& packet) {
                       if (!packet.empty()) packet[random() % packet.size()] ^= static_cast<std::uint8_t>(1 << (random() % 8));
                     }),
                     false);
  }
}

}  // namespace
}  // namespace silk::testing
