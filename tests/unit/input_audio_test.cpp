// Telling a body's format: SILK by its bytes, raw PCM by the caller's
// Content-Type and its parameters, containers by their signatures, the rest
// left to ffmpeg.
#include "conversion/input_audio.hpp"

#include "testkit/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace silk::conversion {
namespace {

// Turns the nested variant into one line that the table can compare. The refusal is ruled out
// first, because std::get on the wrong alternative throws.
std::string describe(const std::variant<InputAudio, std::string>& result) {
  if (const auto* refusal = std::get_if<std::string>(&result)) return "refused: " + *refusal;
  const InputAudio& audio = std::get<InputAudio>(result);
  if (const auto* silk = std::get_if<SilkInput>(&audio)) return "silk " + std::string(variant_name(silk->variant));
  if (const auto* pcm = std::get_if<PcmInput>(&audio)) {
    return "pcm " + std::to_string(pcm->rate) + " Hz " + std::to_string(pcm->channels) + " ch " +
           (pcm->big_endian ? "be" : "le");
  }
  // The container is the one kind left here. An empty format means no container was named, and it
  // is shown as a bare "ffmpeg".
  const std::string_view format = std::get<ContainerInput>(audio).format;
  return format.empty() ? "ffmpeg" : "ffmpeg " + std::string(format);
}

TEST(InputAudio, TellsEachKindOfBody) {
  struct Case {
    std::string head;
    std::string content_type;
    std::string expected;
  };
  // Both signatures are 10 bytes: this one is a 0x02 byte and the 9-byte marker, the next the
  // marker and a newline. Cutting the first to 9 bytes loses its final "3", so that case is no
  // longer SILK.
  const std::string tencent = "\x02#!SILK_V3";
  const std::string sdk = "#!SILK_V3\x0a";
  const std::string no_rate = "refused: raw PCM needs its rate in the Content-Type: audio/L16;rate=R;channels=C";
  const std::string bad_rate = "refused: the rate of raw PCM must be 8000 to 48000";
  const std::string bad_channels = "refused: the channels of raw PCM must be 1 or 2";
  // L16 is read as big-endian and audio/pcm as little-endian, with one channel unless stated.
  // Names match in any letter case, and spaces and quotes around values are accepted. The rate
  // bounds are tried on both sides: 8000 and 48000 pass, 7999 and 48001 do not. The "ftyp" literal
  // is split because "\x20f" would read as one longer escape, and its length of 12 is given
  // because it contains NUL bytes.
  const Case cases[] = {
      {tencent, "", "silk tencent"},
      {sdk, "application/octet-stream", "silk sdk"},
      {sdk, "audio/mpeg", "silk sdk"},  // the bytes win over a wrong type
      {tencent.substr(0, 9), "", "ffmpeg"},
      {"ID3\x04", "audio/silk", "ffmpeg mp3"},
      {"OggS", "audio/ogg", "ffmpeg ogg"},
      {std::string("\0\0\0\x20" "ftypM4A ", 12), "", "ffmpeg mp4"},
      {"\xff\xfb\x90", "", "ffmpeg mp3"},
      {"\xff\xf1\x50", "", "ffmpeg aac"},
      {"", "", "ffmpeg"},
      {"anything", "audio/L16;rate=16000", "pcm 16000 Hz 1 ch be"},
      {tencent, "audio/L16;rate=16000", "pcm 16000 Hz 1 ch be"},  // the caller's word on raw PCM wins
      {tencent, "audio/pcm;rate=16000", "pcm 16000 Hz 1 ch le"},
      {"x", "Audio/l16 ; Rate=\"44100\" ; CHANNELS=2", "pcm 44100 Hz 2 ch be"},
      {"x", "audio/L16;rate=8000;channels=1;endianness=big-endian", "pcm 8000 Hz 1 ch be"},
      {"x", "audio/L16;rate=48000;channels=2", "pcm 48000 Hz 2 ch be"},
      {"x", "audio/L16;rate=8000;", "pcm 8000 Hz 1 ch be"},
      {"x", "audio/L16", no_rate},
      {"x", "audio/L16;channels=2", no_rate},
      {"x", "audio/L16;rate=7999", bad_rate},
      {"x", "audio/L16;rate=48001", bad_rate},
      {"x", "audio/L16;rate=16k", bad_rate},
      {"x", "audio/L16;rate=", bad_rate},
      {"x", "audio/L16;rate=-8000", bad_rate},
      {"x", "audio/L16;rate=16000;channels=0", bad_channels},
      {"x", "audio/L16;rate=16000;channels=3", bad_channels},
      {"x", "audio/L16;rate=16000;rate=8000",
       "refused: the parameters of raw PCM are unreadable: audio/L16;rate=16000;rate=8000"},
      {"x", "audio/L16;rate", "refused: the parameters of raw PCM are unreadable: audio/L16;rate"},
      {"x", "audio/L24;rate=16000", "ffmpeg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_type + " / " + c.head);
    EXPECT_EQ(describe(input_audio(c.head, c.content_type)), c.expected);
  }
}

// Samples the caller sent in network byte order come out of ffmpeg as the
// same values: the options name the byte order and the layout.
TEST(InputAudio, FfmpegReadsRawPcmAsTheCallerSentIt) {
  // The shell's `command -v` exits non-zero when it finds no such program, so a machine without
  // ffmpeg skips the test instead of failing it.
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  silk::testing::TempDir dir;
  std::string big_endian;
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 16000; ++i) {  // a second of a stereo ramp at 8000 Hz
    // Runs from -10000 to 9999, so it fits 16 bits and covers both signs. Neighbouring samples
    // differ by 37, so swapped channels or a shift by one sample would show.
    const auto value = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
    samples.push_back(value);
    // High byte first. Going through the unsigned type shifts the plain bit pattern: -10000 is
    // 0xD8F0 and is stored as D8, F0.
    big_endian.push_back(static_cast<char>(static_cast<std::uint16_t>(value) >> 8));
    big_endian.push_back(static_cast<char>(static_cast<std::uint16_t>(value) & 0xff));
  }
  silk::testing::write_file(dir / "in.pcm", big_endian);
  std::string command = "ffmpeg -nostdin -loglevel error";
  // ffmpeg applies options to the file that follows them, so these must come before -i; raw PCM
  // has no header to take the layout from.
  for (const std::string& option : ffmpeg_input_options({.rate = 8000, .channels = 2, .big_endian = true})) command += " " + option;
  // No rate or channel count is given for the output, so it keeps those of the input and the
  // samples can be compared one to one.
  command += " -i '" + (dir / "in.pcm").string() + "' -f s16le -c:a pcm_s16le '" + (dir / "out.pcm").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string out = silk::testing::read_file(dir / "out.pcm");
  // Must hold before the loop below indexes `out`: 16000 samples make 32000 bytes.
  ASSERT_EQ(out.size(), samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Low byte first, as s16le writes it. Without the uint8_t casts a byte such as F0 could be
    // sign-extended and overwrite the high byte; with them F0, D8 gives -10000 again.
    const auto value = static_cast<std::int16_t>(static_cast<std::uint8_t>(out[2 * i]) |
                                                 static_cast<std::uint8_t>(out[2 * i + 1]) << 8);
    ASSERT_EQ(value, samples[i]) << "sample " << i;
  }
}

}  // namespace
}  // namespace silk::conversion
