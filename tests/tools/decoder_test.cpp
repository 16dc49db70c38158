// The decoder tool on real SILK files: reference decodes, both container variants, lost packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tool_harness.hpp"

namespace silk::tools::testing {
namespace {

// Every SILK file among the shared samples, in name order; none without them.
std::vector<fs::path> silk_samples() {
  std::vector<fs::path> found;
  if (!fs::is_directory(kSharedSamples)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(kSharedSamples)) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".silk" || extension == ".amr" || extension == ".bit") found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

class DecoderOnSamples : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(kSharedSamples / "silk")) GTEST_SKIP() << "no shared samples at " << kSharedSamples;
  }

  // Decodes `silk` (given as bytes) and returns the PCM; fails the test when the decoder does.
  std::string decode_bytes(const std::string& silk) {
    write_file(dir_ / "in.silk", silk);
    return decode_file(dir_ / "in.silk");
  }

  std::string decode_file(const fs::path& in) {
    fs::remove(dir_ / "out.pcm");
    const RunResult run = run_tool(kDecoder, {in.string(), (dir_ / "out.pcm").string()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    return read_file(dir_ / "out.pcm");
  }

  ScratchDir dir_;
};

TEST_F(DecoderOnSamples, MatchesReferenceDecodesByteForByte) {
  const std::pair<const char*, const char*> cases[] = {
      {"sdk-payload_24_kHz_60_ms_16_kbps.bit", "sdk-testvector_output_24_kHz_60_ms_16_kbps.pcm"},
      {"sdk-payload_8_kHz_40_ms_12_kbps.bit", "sdk-testvector_output_8_kHz_40_ms_12_kbps.pcm"},
      {"youthlin-hao.amr", "youthlin-hao.decode.pcm"},
  };
  for (const auto& [silk, reference] : cases) {
    SCOPED_TRACE(silk);
    const std::string expected = read_file(kSharedSamples / "silk" / reference);
    ASSERT_FALSE(expected.empty());
    const std::string decoded = decode_file(kSharedSamples / "silk" / silk);
    ASSERT_EQ(decoded.size(), expected.size());
    EXPECT_TRUE(decoded == expected) << "first difference at byte "
                                     << std::mismatch(decoded.begin(), decoded.end(), expected.begin()).first -
                                            decoded.begin();
  }
}

TEST_F(DecoderOnSamples, DecodesEverySampleToWholeFrames) {
  int decoded_files = 0;
  for (const fs::path& sample : silk_samples()) {
    SCOPED_TRACE(sample.string());
    const std::string pcm = decode_file(sample);
    EXPECT_GT(pcm.size(), 0u);
    EXPECT_EQ(pcm.size() % kFrameBytes, 0u);
    ++decoded_files;
  }
  EXPECT_GE(decoded_files, 5);
}

TEST_F(DecoderOnSamples, ReadsBothContainerVariantsAlike) {
  // One file of each variant, rewritten as the other.
  for (const char* name : {"youthlin-hao.amr", "sdk-payload_24_kHz_60_ms_16_kbps.bit"}) {
    SCOPED_TRACE(name);
    const std::string original = read_file(kSharedSamples / "silk" / name);
    const auto packets = silk_packets(original);
    ASSERT_TRUE(packets.has_value());
    const bool was_tencent = original[0] == '\x02';
    const std::string expected = decode_file(kSharedSamples / "silk" / name);
    EXPECT_EQ(decode_bytes(silk_file(*packets, !was_tencent)), expected);
  }
}

TEST_F(DecoderOnSamples, ConcealsAnEmptyPacketWithoutShorteningTheStream) {
  struct Case {
    const char* name;
    std::size_t frames_per_packet;
  };
  const Case cases[] = {{"youthlin-hao.amr", 1}, {"sdk-payload_24_kHz_60_ms_16_kbps.bit", 3}};
  constexpr std::size_t kDropped = 20;
  for (const auto& [name, frames_per_packet] : cases) {
    SCOPED_TRACE(name);
    const std::string original = read_file(kSharedSamples / "silk" / name);
    auto packets = silk_packets(original);
    ASSERT_TRUE(packets.has_value());
    ASSERT_GT(packets->size(), kDropped);
    const std::string intact = decode_bytes(silk_file(*packets, true));
    (*packets)[kDropped].clear();
    const std::string concealed = decode_bytes(silk_file(*packets, true));

    ASSERT_EQ(concealed.size(), intact.size());
    const std::size_t loss_starts = kDropped * frames_per_packet * kFrameBytes;
    EXPECT_EQ(concealed.substr(0, loss_starts), intact.substr(0, loss_starts));
    EXPECT_NE(concealed.substr(loss_starts), intact.substr(loss_starts));
  }
}

// Cuts of a sample at every offset from `first` to before `end`: the file
// then ends after `first` bytes, and so on.
struct CutRange {
  fs::path sample;
  std::size_t first = 0;
  std::size_t end = 0;
};

void PrintTo(const CutRange& range, std::ostream* out) {
  *out << range.sample.filename() << " cut at " << range.first << " to " << range.end - 1;
}

// Every offset inside the last two packets and the end marker of each
// sample, a few dozen cuts per test: each cut decodes the whole file again,
// and a long sample has a hundred offsets in a packet.
std::vector<CutRange> cut_ranges() {
  constexpr std::size_t kCutsPerTest = 40;
  std::vector<CutRange> ranges;
  for (const fs::path& sample : silk_samples()) {
    const std::string file = read_file(sample);
    const std::optional<SilkLayout> layout = silk_layout(file);
    if (!layout || layout->packet_starts.size() < 3) {
      ranges.push_back({sample, 0, 1});  // fails in the test, which says why
      continue;
    }
    const std::size_t second_to_last = layout->packet_starts[layout->packet_starts.size() - 2];
    for (std::size_t first = second_to_last + 1; first < file.size(); first += kCutsPerTest) {
      ranges.push_back({sample, first, std::min(first + kCutsPerTest, file.size())});
    }
  }
  return ranges;
}

// A test name: the file name without extension in letters, digits and '_', and the cuts.
std::string cut_range_name(const ::testing::TestParamInfo<CutRange>& range) {
  std::string name = range.param.sample.stem().string();
  for (char& c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
  }
  return name + "_cut_at_" + std::to_string(range.param.first) + "_to_" + std::to_string(range.param.end - 1);
}

class DecoderOnCutSamples : public DecoderOnSamples, public ::testing::WithParamInterface<CutRange> {};

// A cut inside the last two packets or the end marker: a half count, a
// payload shorter than its count, half the marker. The decode is the full
// decode's audio of the whole packets before the cut, as the codec's state
// after them is the same whatever follows.
TEST_P(DecoderOnCutSamples, DecodesUpToTheLastWholePacket) {
  const std::string original = read_file(GetParam().sample);
  const std::optional<SilkLayout> layout = silk_layout(original);
  ASSERT_TRUE(layout.has_value());
  const std::size_t packets = layout->packet_starts.size();
  ASSERT_GE(packets, 3u);
  const std::string full = decode_file(GetParam().sample);
  ASSERT_EQ(full.size() % packets, 0u) << "packets of different lengths";
  const std::size_t packet_bytes = full.size() / packets;

  for (std::size_t cut = GetParam().first; cut < GetParam().end; ++cut) {
    std::size_t whole = 0;
    while (whole < packets && layout->end_of_packet(whole) <= cut) ++whole;
    SCOPED_TRACE("cut at byte " + std::to_string(cut) + " of " + std::to_string(original.size()) + ", " +
                 std::to_string(whole) + " whole packets");
    const std::string decoded = decode_bytes(original.substr(0, cut));
    ASSERT_EQ(decoded.size(), whole * packet_bytes);
    ASSERT_TRUE(decoded == full.substr(0, decoded.size())) << "the audio before the cut differs";
  }
}

INSTANTIATE_TEST_SUITE_P(SharedSamples, DecoderOnCutSamples, ::testing::ValuesIn(cut_ranges()), cut_range_name);
// Without the shared samples there is nothing to cut.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DecoderOnCutSamples);

TEST_F(DecoderOnSamples, ReadsNothingAfterTheEndMarker) {
  const std::string original = read_file(kSharedSamples / "silk" / "sdk-payload_24_kHz_60_ms_16_kbps.bit");
  const std::string full = decode_file(kSharedSamples / "silk" / "sdk-payload_24_kHz_60_ms_16_kbps.bit");
  const auto packets = silk_packets(original);
  ASSERT_TRUE(packets.has_value());
  ASSERT_TRUE(original.ends_with("\xff\xff"));
  const std::string first_packet = original.substr(9, 2 + packets->front().size());
  const std::pair<const char*, std::string> trailers[] = {
      {"a whole packet", first_packet},
      {"half a count", "\x05"},
      {"a packet cut short", first_packet.substr(0, first_packet.size() / 2)},
      {"a payload the codec rejects", "\x4c\x04" + std::string(1100, '\x5a')},
      {"another end marker and text", "\xff\xffnot audio"},
  };
  for (const auto& [name, trailer] : trailers) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(decode_bytes(original + trailer) == full);
  }
}

// A packet the codec cannot read inside a file fails the whole decode: the
// file is damaged, not cut short, and going on would hand damaged audio on as
// if it were sound.
TEST_F(DecoderOnSamples, RefusesAPacketTheCodecRejectsInsideTheFile) {
  const std::string original = read_file(kSharedSamples / "silk" / "youthlin-hao.amr");
  auto packets = silk_packets(original);
  ASSERT_TRUE(packets.has_value());
  ASSERT_GT(packets->size(), 20u);
  (*packets)[10] = std::string(1100, '\x5a');
  write_file(dir_ / "in.silk", silk_file(*packets, true));

  const RunResult run = run_tool(kDecoder, {(dir_ / "in.silk").string(), (dir_ / "out.pcm").string()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "decoder: " + (dir_ / "in.silk").string() +
                         ": packet 11 rejected by the SILK decoder (error -11)\n");
  EXPECT_FALSE(fs::exists(dir_ / "out.pcm"));
}

}  // namespace
}  // namespace silk::tools::testing
