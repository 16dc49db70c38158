// Reading `./decoder -probe`'s line back, and telling SILK by its first bytes.
#include "conversion/silk_probe.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace silk::conversion {
namespace {

// The braces pick the constructor from two iterators, as string iterators do not convert to bytes.
std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Nine bytes; kTencent puts the byte 2 in front. Its hex escape ends at the '#', which is no hex
// digit.
const std::string kSdk = "#!SILK_V3";
const std::string kTencent = "\x02#!SILK_V3";

std::string describe(const SilkProbe& probe) {
  return std::string(variant_name(probe.variant)) + " " + std::to_string(probe.packets) + " packets " +
         std::to_string(probe.duration_ms) + " ms";
}

TEST(SilkProbe, ReadsTheDecodersExactProbe) {
  // A line counts only whole: one newline at its very end, a known variant, the fields in this
  // order, and unsigned numbers that fit their type.
  const std::pair<std::string, std::string> cases[] = {
      {"variant=sdk duration_ms=13500 packets=225\n", "sdk 225 packets 13500 ms"},
      {"variant=tencent duration_ms=2140 packets=107\n", "tencent 107 packets 2140 ms"},
      {"variant=tencent duration_ms=2140 packets=107", "none"},
      {"variant=tencent duration_ms=2140 packets=107\nmore", "none"},
      {"variant=other duration_ms=1 packets=1\n", "none"},
      {"variant=sdk duration_ms=-1 packets=1\n", "none"},
      {"variant=sdk duration_ms=99999999999999999999999 packets=1\n", "none"},
      {"variant=sdk packets=1 duration_ms=20\n", "none"},
      {"", "none"},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(line);
    const std::optional<SilkProbe> probe = read_decoder_probe(line);
    // An absent probe becomes "none", so accepted and refused lines share one table.
    EXPECT_EQ(probe ? describe(*probe) : "none", expected);
  }
}

TEST(SilkProbe, TellsSilkByItsFirstBytes) {
  // The two substr rows lack just the last byte of their mark; the last row has a wrong byte
  // before a complete one.
  const std::pair<std::string, bool> cases[] = {
      {kTencent, true}, {kSdk, true}, {kSdk.substr(0, 8), false}, {kTencent.substr(0, 9), false},
      {"", false},      {"RIFF....WAVE", false}, {"\x03#!SILK_V3", false},
  };
  for (const auto& [head, silk] : cases) {
    SCOPED_TRACE(head);
    EXPECT_EQ(looks_like_silk(bytes_of(head)), silk);
  }
}

}  // namespace
}  // namespace silk::conversion
