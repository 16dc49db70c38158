// The decoder tool on real SILK files: reference decodes, both container variants, lost packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tool_harness.hpp"

namespace silk::tools::testing {
namespace {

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
  for (const auto& entry : fs::recursive_directory_iterator(kSharedSamples)) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".silk" && extension != ".amr" && extension != ".bit") continue;
    SCOPED_TRACE(entry.path().string());
    const std::string pcm = decode_file(entry.path());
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

}  // namespace
}  // namespace silk::tools::testing
