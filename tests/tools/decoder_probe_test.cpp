// decoder -probe against the decoder itself: on every real sample, on the
// encoder's packets of one to five frames, on streams that mix them, lost
// packets and damaged ones, the duration it prints is the length of the
// decode, and it refuses what the decoder refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tool_harness.hpp"

namespace silk::tools::testing {
namespace {

// Derived as 24000 samples a second × 2 bytes / 1000 ms = 48, so a 20 ms frame is 960 bytes. It
// holds only for decodes at the default rate, so the runs here pass no -Fs_API.
constexpr std::size_t kBytesPerMs = 48;  // PCM s16le mono at 24000 Hz

class DecoderProbe : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so the bodies read the samples without
  // checking that the directory exists.
  void SetUp() override {
    if (!fs::is_directory(kSharedSamples / "silk")) GTEST_SKIP() << "no shared samples at " << kSharedSamples;
  }

  // What the decoder's decode and its probe say of `file`: both must work.
  void expect_probe_matches_decode(const fs::path& file) {
    // A failed ASSERT here leaves only this helper, not the test that called it, so a caller's
    // loop still goes on to its next file.
    const RunResult probe = run_tool(kDecoder, {"-probe", file.string()});
    ASSERT_EQ(probe.exit_code, 0) << probe.err;
    EXPECT_EQ(probe.err, "");
    // The output path is shared by all calls in a test. Without the removal, a decode that wrote
    // nothing could be measured by the previous file's length.
    fs::remove(dir_ / "out.pcm");
    const RunResult decode = run_tool(kDecoder, {file.string(), (dir_ / "out.pcm").string()});
    ASSERT_EQ(decode.exit_code, 0) << decode.err;
    const std::string silk = read_file(file);
    const auto packets = silk_packets(silk);
    ASSERT_TRUE(packets.has_value());
    // The whole line is compared, so field order, single spaces and the final newline all count. A
    // Tencent file of one 20 ms packet, 960 bytes decoded, must give "variant=tencent
    // duration_ms=20 packets=1".
    const std::string expected = std::string("variant=") + (silk[0] == '\x02' ? "tencent" : "sdk") +
                                 " duration_ms=" + std::to_string(fs::file_size(dir_ / "out.pcm") / kBytesPerMs) +
                                 " packets=" + std::to_string(packets->size()) + "\n";
    EXPECT_EQ(probe.out, expected);
  }

  ScratchDir dir_;
};

TEST_F(DecoderProbe, SaysWhatADecodeGivesOnEverySample) {
  int probed = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kSharedSamples)) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".silk" && extension != ".amr" && extension != ".bit") continue;
    SCOPED_TRACE(entry.path().string());
    expect_probe_matches_decode(entry.path());
    ++probed;
  }
  // A floor on the count, so that the test cannot pass by finding few or no files to probe.
  EXPECT_GE(probed, 10);
}

TEST_F(DecoderProbe, IsExactForEveryPacketLengthAndForStreamsThatMixThem) {
  const fs::path speech = dir_ / "speech.pcm";
  // The speech is itself a decode, at the 24000 Hz the encoder takes by default, so this test
  // needs no ffmpeg.
  ASSERT_EQ(run_tool(kDecoder, {(kSharedSamples / "generated" / "cmn-8s-tencent.silk").string(), speech.string()})
                .exit_code,
            0);
  std::map<int, std::vector<std::string>> packets_of;  // by packet length in ms
  for (const int ms : {20, 40, 60, 80, 100}) {
    const std::string length = std::to_string(ms);
    SCOPED_TRACE(length);
    fs::path silk = dir_ / length;
    // += extends the file name, giving "60.silk"; / would make ".silk" an entry in a directory
    // named "60".
    silk += ".silk";
    ASSERT_EQ(run_tool(kEncoder, {speech.string(), silk.string(), "-tencent", "-packetlength", length})
                  .exit_code,
              0);
    expect_probe_matches_decode(silk);
    packets_of[ms] = silk_packets(read_file(silk)).value();
  }
  // The head is taken by value, so appending to it leaves the lists in packets_of intact for the
  // mixes that use them again.
  const auto joined = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const struct {
    std::string name;
    std::vector<std::string> packets;
  } mixes[] = {
      {"60 ms then 20 ms", joined(packets_of[60], packets_of[20])},
      {"100 ms then 40 ms", joined(packets_of[100], packets_of[40])},
      {"20 ms closed by one of 80 ms", joined(packets_of[20], {packets_of[80].front()})},
      {"one of 60 ms, then 20 ms", joined({packets_of[60].front()}, packets_of[20])},
  };
  // Multiplying the first packet's length by the packet count fails on these: one packet of 60 ms
  // and ten of 20 ms hold 260 ms, not 660.
  for (const auto& mix : mixes) {
    SCOPED_TRACE(mix.name);
    write_file(dir_ / "mixed.silk", silk_file(mix.packets, true));
    expect_probe_matches_decode(dir_ / "mixed.silk");
  }
}

TEST_F(DecoderProbe, CountsLostPacketsAsTheDecoderConcealsThem) {
  // One sample has a single frame in each packet, the other three, so a lost packet stands for a
  // different length in each.
  for (const char* name : {"youthlin-hao.amr", "sdk-payload_24_kHz_60_ms_16_kbps.bit"}) {
    SCOPED_TRACE(name);
    auto packets = silk_packets(read_file(kSharedSamples / "silk" / name));
    ASSERT_TRUE(packets.has_value());
    // More than 20 packets keeps indices 0, 7, 8 and the last one distinct: a loss at the start,
    // two in a row and one at the end.
    ASSERT_GT(packets->size(), 20u);
    (*packets)[0].clear();  // before any good packet
    (*packets)[7].clear();
    (*packets)[8].clear();
    packets->back().clear();
    write_file(dir_ / "lossy.silk", silk_file(*packets, false));
    expect_probe_matches_decode(dir_ / "lossy.silk");
  }
}

// A file cut off, ended early or holding more than its packets: the probe
// walks it as the decode reads it, whole packets only, and nothing after an
// end marker.
TEST_F(DecoderProbe, WalksBrokenFilesAsTheDecoderReadsThem) {
  const auto packets = silk_packets(read_file(kSharedSamples / "silk" / "youthlin-hao.amr"));
  ASSERT_TRUE(packets.has_value());
  // Two bytes, low one first. The cast wraps negative values: 40 becomes 28 00, -1 becomes ff ff
  // and -32768 becomes 00 80.
  const auto count = [](int value) {
    const auto raw = static_cast<std::uint16_t>(value);
    return std::string{static_cast<char>(raw & 0xff), static_cast<char>(raw >> 8)};
  };
  const auto packet = [&](std::size_t index) {
    const std::string& payload = packets->at(index);
    return count(static_cast<int>(payload.size())) + payload;
  };
  const std::string sdk = "#!SILK_V3";
  const std::string tencent = "\x02#!SILK_V3";
  const std::string& third = packets->at(2);
  struct Case {
    std::string name;
    std::string file;
    std::size_t packets;
  };
  // The number is the packets expected before the walk stops. A zero count is a packet of its own,
  // hence 3 in the lost packet case. The count of 32767 has only 2000 bytes behind it, so the file
  // ends inside that packet and it is left out rather than refused.
  const Case cases[] = {
      {"last packet cut short", tencent + packet(0) + packet(1) + count(static_cast<int>(third.size())) +
                                    third.substr(0, third.size() / 2),
       2},
      {"half a count at the end", tencent + packet(0) + packet(1) + "\x28", 2},
      {"a lost packet counts", sdk + packet(0) + count(0) + packet(1) + count(-1), 3},
      {"nothing read after the end marker", sdk + packet(0) + count(-1) + packet(1) + "junk", 1},
      {"any negative count ends it", sdk + packet(0) + count(-32768) + packet(1), 1},
      {"a packet too large but cut short", sdk + packet(0) + count(32767) + std::string(2000, 'x'), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir_ / "in.silk", c.file);
    const RunResult probe = run_tool(kDecoder, {"-probe", (dir_ / "in.silk").string()});
    ASSERT_EQ(probe.exit_code, 0) << probe.err;
    // The closing newline in the searched text keeps an expected 2 from matching 21; the space
    // after the duration below does the same.
    EXPECT_NE(probe.out.find(" packets=" + std::to_string(c.packets) + "\n"), std::string::npos) << probe.out;
    fs::remove(dir_ / "out.pcm");
    const RunResult decode = run_tool(kDecoder, {(dir_ / "in.silk").string(), (dir_ / "out.pcm").string()});
    ASSERT_EQ(decode.exit_code, 0) << decode.err;
    EXPECT_NE(probe.out.find(" duration_ms=" + std::to_string(fs::file_size(dir_ / "out.pcm") / kBytesPerMs) + " "),
              std::string::npos)
        << probe.out;
  }
}

TEST_F(DecoderProbe, RefusesWhatTheDecoderRefuses) {
  auto packets = silk_packets(read_file(kSharedSamples / "silk" / "youthlin-hao.amr"));
  ASSERT_TRUE(packets.has_value());
  auto too_large = *packets;
  // Index 10 is packet 11 in the messages, which count from one.
  too_large[10] = std::string(1100, '\x5a');
  // Readable in its first 1024 bytes, which is all the codec would take of it.
  auto padded = *packets;
  padded[10].resize(1100, '\0');
  struct Case {
    std::string name;
    std::string file;
    std::string reason;
  };
  // The cut packet's header is built with an explicit length of 11, nine bytes of magic and two of
  // count, because its zero byte would otherwise end the string. Its count is 40 and 39 bytes
  // follow. Byte 9 in the reasons is where that packet's count starts, right after the magic.
  const Case cases[] = {
      {"empty", "", "empty file"},
      {"not SILK", "RIFF\x24\x00\x00\x00WAVEfmt ", "not a SILK file"},
      {"no packets", "#!SILK_V3\xff\xff", "no audio packets"},
      {"header only", "\x02#!SILK_V3", "no audio packets"},
      {"two leading bytes", "\x02\x02#!SILK_V3\x00\x00", "not a SILK file"},
      {"magic in lower case", "#!silk_v3\x00\x00", "not a SILK file"},
      {"half a count", std::string("#!SILK_V3\x05"), "no complete audio packet: the file ends inside the packet at byte 9"},
      {"first packet cut short", std::string("#!SILK_V3\x28\x00", 11) + std::string(39, 'x'),
       "no complete audio packet: the file ends inside the packet at byte 9"},
      {"a packet too large", silk_file(too_large, true), "packet 11 unreadable by the SILK decoder"},
      {"a packet too large but readable", silk_file(padded, true), "packet 11 unreadable by the SILK decoder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir_ / "in.silk", c.file);
    const RunResult probe = run_tool(kDecoder, {"-probe", (dir_ / "in.silk").string()});
    EXPECT_EQ(probe.exit_code, 1);
    EXPECT_EQ(probe.out, "");
    EXPECT_EQ(probe.err, "decoder: " + (dir_ / "in.silk").string() + ": " + c.reason + "\n");
    // Only the exit code is compared, since the decoder words its refusal differently from the
    // probe: "rejected" with an error number, not "unreadable".
    const RunResult decode = run_tool(kDecoder, {(dir_ / "in.silk").string(), (dir_ / "out.pcm").string()});
    EXPECT_EQ(decode.exit_code, 1) << "the decoder took what the probe refused";
  }
}

}  // namespace
}  // namespace silk::tools::testing
