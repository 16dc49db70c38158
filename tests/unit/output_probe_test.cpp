// Reading the sample rate and bit rate out of ffmpeg's output.
#include "conversion/output_probe.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace silk::conversion {
namespace {

using Capture = std::optional<std::string>;

// Copies a found view into a string so that it can be compared with a table entry, keeping "no
// match" (nullopt) apart from a match of no characters (""). The tests cover probe_output, which
// picks two values out of ffmpeg's text, and find_capture, which finds the text between a prefix
// and a suffix. In both, a match stays within one line, the earliest possible start wins and the
// group reaches to the last suffix on that line.
Capture to_capture(std::optional<std::string_view> found) {
  if (!found) return std::nullopt;
  return std::string(*found);
}

TEST(ProbeOutput, ReadsBothValues) {
  struct Case {
    std::string_view output;
    Capture sample_rate;
    Capture bit_rate;
  };
  // The two values are searched for independently and may come from different lines: in the third
  // case the bit rate is 1411 from the first line and the sample rate 24000 from the second. A
  // carriage return does not end a line, so it stays in the value.
  const Case cases[] = {
      {"pcm_s16le, 24000 Hz, s16, 384 kb/s", "24000", "384"},
      {"pcm_s16le, 8000 Hz or 16000 Hz, s16, 64 kb", "8000 Hz or 16000", "64"},
      {"s16, 1411 kb/s\npcm_s16le, 24000 Hz, s16, 384 kb/s", "24000", "1411"},
      {"pcm_s16le, 24000 Hz, s16,  kb", "24000", ""},
      {"pcm_s16le, 24000\n Hz, s16, 384 kb/s", std::nullopt, "384"},
      {"pcm_s16le, 24000\r Hz\r, s16, 384\r kb/s\r", "24000\r", "384\r"},
      {"", std::nullopt, std::nullopt},
      {"Audio: mp3, 24000 Hz, mono, fltp, 32 kb/s", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.output)));
    const ProbeValues values = probe_output(c.output);
    EXPECT_EQ(to_capture(values.sample_rate), c.sample_rate);
    EXPECT_EQ(to_capture(values.bit_rate), c.bit_rate);
  }
}

TEST(ProbeOutput, ReadsRealisticFfmpegOutput) {
  // Only the input stream line fits. The Duration line has a bit rate but no "s16, " before it,
  // and the output stream line names mp3 instead of pcm_s16le.
  const std::string_view output =
      "ffmpeg version 5.1.6-0+deb12u1 Copyright (c) 2000-2024 the FFmpeg developers\n"
      "  built with gcc 12 (Debian 12.2.0-14)\n"
      "Input #0, s16le, from 'in.pcm':\n"
      "  Duration: 00:00:03.00, bitrate: 384 kb/s\n"
      "  Stream #0:0: Audio: pcm_s16le, 24000 Hz, mono, s16, 384 kb/s\n"
      "Stream mapping:\n"
      "  Stream #0:0 -> #0:0 (pcm_s16le (native) -> mp3 (libmp3lame))\n"
      "Press [q] to stop, [?] for help\n"
      "Output #0, mp3, to 'out.mp3':\n"
      "  Stream #0:0: Audio: mp3, 24000 Hz, mono, fltp\n"
      "size=      12kB time=00:00:03.00 bitrate=  32.8kbits/s speed=  92x\n";
  const ProbeValues values = probe_output(output);
  EXPECT_EQ(to_capture(values.sample_rate), "24000");
  EXPECT_EQ(to_capture(values.bit_rate), "384");
}

TEST(FindCapture, TakesTheLeftmostMatchAndTheLongestGroup) {
  struct Case {
    std::string_view text;
    std::string_view prefix;
    std::string_view suffix;
    Capture group;
  };
  // An empty prefix matches at the start of the line, so "abc" with suffix "c" gives "ab". In
  // "aXa" the prefix uses up the whole text, and its last letter cannot serve as the suffix too.
  const Case cases[] = {
      {"<a> <b>", "<", ">", "a> <b"},
      {"x<a\ny<b>", "<", ">", "b"},                  // first line has no suffix after the prefix
      {"<a>\n<b>", "<", ">", "a"},                   // the group never crosses a line feed
      {"> <a", "<", ">", std::nullopt},              // suffix only before the prefix
      {"<<a>", "<", ">", "<a"},                      // earliest start wins
      {"ab", "ab", "", ""},                          // empty suffix: rest of the line
      {"xab\nz", "ab", "", ""},
      {"a\xFF\x80" "b", "a", "b", "\xFF\x80"},       // any byte but a line feed
      {"abc", "", "c", "ab"},
      {"aXa", "aXa", "a", std::nullopt},             // suffix must follow the prefix
      {"a>\n<b\n<c", "<", ">", std::nullopt},        // a suffix on an earlier line does not count
      {"<a\n> <b>", "<", ">", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(to_capture(find_capture(c.text, c.prefix, c.suffix)), c.group);
  }
}

TEST(FindCapture, ReturnsAViewIntoTheText) {
  const std::string_view text = "line\npcm_s16le, 16000 Hz";
  const auto group = find_capture(text, "pcm_s16le, ", " Hz");
  ASSERT_TRUE(group);
  // "line\n" is 5 bytes and the prefix 11, so the group begins at byte 16. Equal pointers show
  // that nothing was copied: the result is valid only as long as the searched text.
  EXPECT_EQ(group->data(), text.data() + 16);
  EXPECT_EQ(*group, "16000");
}

}  // namespace
}  // namespace silk::conversion
