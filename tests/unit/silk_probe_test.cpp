// The SILK probe on real files of both variants and on files cut short,
// damaged or made up to mislead it, fed whole and in pieces of every size.
#include "conversion/silk_probe.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace silk::conversion {
namespace {

namespace fs = std::filesystem;

const fs::path kSamples = SHARED_SAMPLES_DIR;

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string count(int value) {
  const auto raw = static_cast<std::uint16_t>(value);
  return {static_cast<char>(raw & 0xff), static_cast<char>(raw >> 8)};
}

std::string packet(std::size_t bytes) { return count(static_cast<int>(bytes)).append(bytes, '\x5a'); }

// Parts joined, built step by step: GCC 12 at -O3 warns wrongly (-Wrestrict)
// about "literal" + std::string&&.
template <typename... Parts>
std::string join(const Parts&... parts) {
  std::string joined;
  (joined.append(parts), ...);
  return joined;
}

const std::string kSdk = "#!SILK_V3";
const std::string kTencent = "\x02#!SILK_V3";

// The walk fed in pieces of `piece` bytes.
SilkProbeResult probe_in_pieces(const std::vector<std::uint8_t>& file, std::size_t piece) {
  SilkContainerWalk walk;
  for (std::size_t at = 0; at < file.size(); at += piece) {
    walk.feed(std::span(file).subspan(at, std::min(piece, file.size() - at)));
  }
  return walk.finish();
}

std::string describe(const SilkProbeResult& result) {
  if (const auto* fault = std::get_if<SilkProbeFault>(&result)) {
    switch (*fault) {
      case SilkProbeFault::not_silk: return "not_silk";
      case SilkProbeFault::no_packets: return "no_packets";
      case SilkProbeFault::packet_too_large: return "packet_too_large";
    }
  }
  const auto& probe = std::get<SilkProbe>(result);
  return std::string(variant_name(probe.variant)) + " " + std::to_string(probe.packets) + " packets " +
         std::to_string(probe.duration_ms) + " ms" + (probe.cut_short ? " cut short" : "");
}

TEST(SilkProbe, ReadsRealFilesOfBothVariants) {
  if (!fs::is_directory(kSamples / "silk")) GTEST_SKIP() << "no shared samples at " << kSamples;
  // Durations as a decode at 24 kHz gives them (the samples' README).
  const std::pair<std::string, std::string> cases[] = {
      {"silk/youthlin-hao.amr", "tencent 107 packets 2140 ms"},
      {"silk/jarvischu-8000_16bit_1channel_20ms.silk", "sdk 1593 packets 31860 ms"},
      {"silk/pysilk-output.silk", "tencent 1676 packets 33520 ms"},
      {"generated/en-2s-tencent.silk", "tencent 100 packets 2000 ms"},
      {"generated/de-5s-sdk.silk", "sdk 250 packets 5000 ms"},
      {"generated/cmn-60s-tencent.silk", "tencent 3000 packets 60000 ms"},
      // Three 20 ms frames a packet: 13.50 s of audio, counted 20 ms a packet.
      {"silk/sdk-payload_24_kHz_60_ms_16_kbps.bit", "sdk 225 packets 4500 ms"},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> file = read_bytes(kSamples / name);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(describe(probe_silk(file)), expected);
    EXPECT_EQ(describe(probe_in_pieces(file, 1)), expected);
    EXPECT_EQ(describe(probe_in_pieces(file, 4093)), expected);
    EXPECT_TRUE(looks_like_silk(std::span(file).first(10)));
  }
}

TEST(SilkProbe, AgreesWithTheDecoderOnBrokenAndHostileFiles) {
  struct Case {
    std::string name;
    std::string file;
    std::string expected;
  };
  const Case cases[] = {
      {"empty", "", "not_silk"},
      {"the leading byte alone", "\x02", "not_silk"},
      {"magic cut short", "\x02#!SILK_V", "not_silk"},
      {"two leading bytes", join("\x02\x02#!SILK_V3", packet(10)), "not_silk"},
      {"an MP3", "ID3\x04\x00\x00\x00\x00\x00\x00", "not_silk"},
      {"magic in lower case", join("#!silk_v3", packet(10)), "not_silk"},
      {"header only", kTencent, "no_packets"},
      {"header and end marker", join(kSdk, count(-1)), "no_packets"},
      {"header and half a count", join(kSdk, "\x05"), "no_packets"},
      {"first packet cut short", join(kSdk, count(40), std::string(39, 'x')), "no_packets"},
      {"one packet", join(kTencent, packet(40)), "tencent 1 packets 20 ms"},
      {"a lost packet counts", join(kSdk, packet(40), packet(0), packet(40), count(-1)), "sdk 3 packets 60 ms"},
      {"last packet cut short", join(kTencent, packet(40), packet(40), count(40), "xx"),
       "tencent 2 packets 40 ms cut short"},
      {"half a count at the end", join(kTencent, packet(40), "\x28"), "tencent 1 packets 20 ms cut short"},
      {"nothing read after the end marker", join(kSdk, packet(40), count(-1), packet(40), "junk"),
       "sdk 1 packets 20 ms"},
      {"any negative count ends it", join(kSdk, packet(40), count(-32768), packet(40)), "sdk 1 packets 20 ms"},
      {"largest packet the decoder takes", join(kSdk, packet(1024), count(-1)), "sdk 1 packets 20 ms"},
      {"a packet too large", join(kSdk, packet(40), packet(1025), packet(40)), "packet_too_large"},
      {"a packet too large but cut short", join(kSdk, packet(40), count(32767), std::string(2000, 'x')),
       "sdk 1 packets 20 ms cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> file = bytes_of(c.file);
    for (const std::size_t piece : {file.size() + 1, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
      EXPECT_EQ(describe(probe_in_pieces(file, piece)), c.expected) << "in pieces of " << piece;
    }
  }
}

TEST(SilkProbe, TellsSilkByItsFirstBytes) {
  const std::pair<std::string, bool> cases[] = {
      {kTencent, true}, {kSdk, true}, {kSdk.substr(0, 8), false}, {join(std::string("\x02"), kSdk.substr(0, 8)), false},
      {"", false},      {"RIFF....WAVE", false}, {"\x03#!SILK_V3", false},
  };
  for (const auto& [head, silk] : cases) {
    SCOPED_TRACE(head);
    EXPECT_EQ(looks_like_silk(bytes_of(head)), silk);
  }
}

}  // namespace
}  // namespace silk::conversion
