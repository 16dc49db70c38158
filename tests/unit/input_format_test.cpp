// Telling a body's format: SILK by its bytes, raw PCM by the caller's
// Content-Type and its parameters, the rest left to ffmpeg.
#include "conversion/input_format.hpp"

#include "testkit/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace silk::conversion {
namespace {

// Checks the outer variant for a fault before looking into the format, since std::get on the wrong
// alternative throws. Only the fault's `detail` is shown, so that text is what the table pins
// down.
std::string describe(const std::variant<InputFormat, InputFormatFault>& result) {
  if (const auto* fault = std::get_if<InputFormatFault>(&result)) return "fault: " + fault->detail;
  const InputFormat& format = std::get<InputFormat>(result);
  if (const auto* silk = std::get_if<SilkInput>(&format)) return "silk " + std::string(variant_name(silk->variant));
  if (const auto* pcm = std::get_if<RawPcmInput>(&format)) {
    return "pcm " + std::to_string(pcm->layout.sample_rate) + " Hz " + std::to_string(pcm->layout.channels) + " ch";
  }
  // Whatever is neither SILK nor raw PCM ends up here, with no container named: "ID3" and "OggS"
  // heads give the same result as an empty body.
  return "ffmpeg";
}

std::string sniff(const std::string& head, const std::string& content_type) {
  // The span only views the bytes of `head`, which outlives the call. Its length comes from the
  // string and not from a terminator, so an empty head is a span of zero bytes.
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
  return describe(sniff_input(bytes, content_type));
}

TEST(InputFormat, TellsEachKindOfBody) {
  struct Case {
    std::string head;
    std::string content_type;
    std::string expected;
  };
  // The 0x02 byte in front is what separates this variant from the next, which has a newline after
  // the marker instead. Each is 10 bytes long, and 9 of them are not enough to be recognised.
  const std::string tencent = "\x02#!SILK_V3";
  const std::string sdk = "#!SILK_V3\x0a";
  // Rates from 1000 to 384000 and 1 to 8 channels are accepted, and the cases sit on both sides of
  // those bounds where a bound can be missed. A missing rate and an empty one are different
  // faults: the first asks for the parameter, the second quotes "rate=" back. Faults repeat the
  // value as the caller wrote it, so "16k" and "-8000" appear unchanged. A repeated parameter or
  // one without "=" makes the whole list unreadable.
  const Case cases[] = {
      {tencent, "", "silk tencent"},
      {sdk, "application/octet-stream", "silk sdk"},
      {sdk, "audio/mpeg", "silk sdk"},  // the bytes win over a wrong type
      {tencent.substr(0, 9), "", "ffmpeg"},
      {"ID3\x04", "audio/silk", "ffmpeg"},
      {"OggS", "audio/ogg", "ffmpeg"},
      {"", "", "ffmpeg"},
      {"anything", "audio/L16;rate=16000", "pcm 16000 Hz 1 ch"},
      {tencent, "audio/L16;rate=16000", "pcm 16000 Hz 1 ch"},  // the caller's word on raw PCM wins
      {"x", "Audio/l16 ; Rate=\"44100\" ; CHANNELS=2", "pcm 44100 Hz 2 ch"},
      {"x", "audio/L16;rate=8000;channels=1;endianness=big-endian", "pcm 8000 Hz 1 ch"},
      {"x", "audio/L16;rate=384000;channels=8", "pcm 384000 Hz 8 ch"},
      {"x", "audio/L16;rate=1000;", "pcm 1000 Hz 1 ch"},
      {"x", "audio/L16", "fault: audio/L16 needs its rate: audio/L16;rate=16000"},
      {"x", "audio/L16;channels=2", "fault: audio/L16 needs its rate: audio/L16;rate=16000"},
      {"x", "audio/L16;rate=999", "fault: audio/L16 rate=999: a whole number of Hz from 1000 to 384000"},
      {"x", "audio/L16;rate=384001", "fault: audio/L16 rate=384001: a whole number of Hz from 1000 to 384000"},
      {"x", "audio/L16;rate=16k", "fault: audio/L16 rate=16k: a whole number of Hz from 1000 to 384000"},
      {"x", "audio/L16;rate=", "fault: audio/L16 rate=: a whole number of Hz from 1000 to 384000"},
      {"x", "audio/L16;rate=-8000", "fault: audio/L16 rate=-8000: a whole number of Hz from 1000 to 384000"},
      {"x", "audio/L16;rate=16000;channels=0", "fault: audio/L16 channels=0: from 1 to 8"},
      {"x", "audio/L16;rate=16000;channels=9", "fault: audio/L16 channels=9: from 1 to 8"},
      {"x", "audio/L16;rate=16000;rate=8000", "fault: audio/L16 parameters unreadable: audio/L16;rate=16000;rate=8000"},
      {"x", "audio/L16;rate", "fault: audio/L16 parameters unreadable: audio/L16;rate"},
      {"x", "audio/L24;rate=16000", "ffmpeg"},
  };
  for (const Case& c : cases) {
    // The content type comes first in the trace because many cases share the head "x".
    SCOPED_TRACE(c.content_type + " / " + c.head);
    EXPECT_EQ(sniff(c.head, c.content_type), c.expected);
  }
}

// Samples the caller sent in network byte order come out of ffmpeg as the
// same values: the options name the byte order and the layout.
TEST(InputFormat, FfmpegReadsRawPcmAsTheCallerSentIt) {
  // Keeps the test from failing where the program is absent; what it checks needs a real ffmpeg
  // run.
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  silk::testing::TempDir dir;
  std::string big_endian;
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 16000; ++i) {  // a second of a stereo ramp at 8000 Hz
    // The product climbs by 37 and wraps at 20000: sample 540 is 9980 and sample 541 is -9983.
    // Every value lies between -10000 and 9999 and so survives the cast.
    const auto value = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
    samples.push_back(value);
    // Network order puts the high byte first. The cast to unsigned keeps a negative value's bits
    // as they are: -9983 is 0xD901, written as D9, 01.
    big_endian.push_back(static_cast<char>(static_cast<std::uint16_t>(value) >> 8));
    big_endian.push_back(static_cast<char>(static_cast<std::uint16_t>(value) & 0xff));
  }
  silk::testing::write_file(dir / "in.pcm", big_endian);
  std::string command = "ffmpeg -nostdin -loglevel error";
  // The layout has only a rate and a channel count. The byte order must therefore come from the
  // options themselves, and reading the bytes the other way round would turn D9 01 into 473. They
  // stand before -i because ffmpeg applies options to the next file named.
  for (const std::string& option : ffmpeg_input_options({.sample_rate = 8000, .channels = 2})) command += " " + option;
  // The output is asked for in little-endian order, the opposite of the input, so bytes merely
  // copied through would not pass the comparison.
  command += " -i '" + (dir / "in.pcm").string() + "' -f s16le -c:a pcm_s16le '" + (dir / "out.pcm").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string out = silk::testing::read_file(dir / "out.pcm");
  // Two bytes per sample. Resampling or a changed channel count would alter the size and stop the
  // test here, before the loop reads past the end.
  ASSERT_EQ(out.size(), samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Puts the low byte back under the high one. The casts to uint8_t keep a byte of 0x80 or more
    // from turning negative and spilling into the other half.
    const auto value = static_cast<std::int16_t>(static_cast<std::uint8_t>(out[2 * i]) |
                                                 static_cast<std::uint8_t>(out[2 * i + 1]) << 8);
    ASSERT_EQ(value, samples[i]) << "sample " << i;
  }
}

}  // namespace
}  // namespace silk::conversion
