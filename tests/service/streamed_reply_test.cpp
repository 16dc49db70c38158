// A long result goes out a piece at a time: the service's memory for a
// conversion does not grow with the size of what it sends back.
#include "real_audio_fixture.hpp"
#include "testkit/reliability_figures.hpp"

namespace silk::testing {
namespace {

using StreamedReply = RealAudioTest;

// Ten minutes of a real voice message: 28.8 MB of PCM, 38.4 MB of base64.
// Held whole, the result alone would take more than the bound below.
TEST_F(StreamedReply, TenMinutesOfPcmGoOutWithoutHoldingTheResult) {
  if (!resident_memory_is_telling) GTEST_SKIP() << "a sanitizer build holds freed memory back";
  const std::filesystem::path sample = std::filesystem::path(SHARED_SAMPLES_DIR) / "generated/cmn-60s-tencent.silk";
  if (!std::filesystem::exists(sample)) GTEST_SKIP() << "no shared samples here";
  // The message's packets ten times behind its header (0x02 "#!SILK_V3").
  const std::string message = read_file(sample);
  std::string long_silk = message.substr(0, 10);
  for (int i = 0; i < 10; ++i) long_silk += message.substr(10);
  const std::filesystem::path file = bench_->keep(long_silk, ".silk");

  const std::optional<std::string> pcm = convert("/silkto", "pcm", file);
  ASSERT_TRUE(pcm);
  const std::optional<std::string> decoded = bench_->decoder_output(file);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(pcm->size(), 10u * 60 * pcm_rate * 2);
  EXPECT_TRUE(*pcm == *decoded);

  // Its upload in the body, then decoded, plus the pieces on their way.
  const long peak_kib = status_field(service_->pid(), "VmHWM");
  const long upload_kib = static_cast<long>(long_silk.size() / 1024);
  EXPECT_LT(peak_kib, 12 * 1024 + 3 * upload_kib) << "peak resident memory, KiB";
}

}  // namespace
}  // namespace silk::testing
