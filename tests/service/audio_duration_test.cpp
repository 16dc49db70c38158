// The audio's duration on the replies that carry a converted file: the
// codec's PCM at 48,000 bytes a second, in whole milliseconds; never on a
// message, also when the codec ran before the failing step. The admin
// metrics count the same PCM as seconds of audio.
#include "service_fixture.hpp"

#include <cstdlib>

namespace silk::testing {
namespace {

constexpr std::string_view duration_header = "audio-duration-ms";

class AudioDuration : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    service_environment_.unset("SILKBRIDGE_ADMIN_LISTEN");  // the default: 127.0.0.1:9099
  }

  // ffmpeg writes `bytes` to its last argument, or fails.
  void ffmpeg_yields(std::optional<std::size_t> bytes) const {
    if (!bytes) return install_tool("ffmpeg", "exit 1");
    install_tool("ffmpeg", "for last; do :; done\nprintf '%*s' " + std::to_string(*bytes) + " '' > \"$last\"");
  }
  // The encoder writes a SILK file to its second argument, or fails.
  void encoder_works(bool works) const {
    install_tool("encoder", works ? "printf SILK > \"$2\"" : "exit 1");
  }

  static double audio_seconds(const std::string& route) {
    const std::string text = HttpConnection("127.0.0.1", admin_port).request("GET", "/metrics").body;
    const std::string series = "\nsilkbridge_audio_seconds_total{route=\"" + route + "\"} ";
    const std::size_t at = text.find(series);
    return at == std::string::npos ? -1 : std::stod(text.substr(at + series.size()));
  }
};

TEST_F(AudioDuration, ConvertedFilesCarryThePcmLengthAndMessagesNone) {
  struct Case {
    std::string name;
    std::string route, type;
    std::size_t pcm_bytes;            // what the codec wrote or read
    std::optional<std::size_t> ffmpeg;  // what ffmpeg wrote; none: it fails
    bool encoder_works;
    std::optional<std::string> duration;  // the header; none: a message without it
  };
  const Case cases[] = {
      {"two seconds of PCM", "/silkto", "pcm", 96000, 0, true, "2000"},
      {"an MP3 of 2.5 s", "/silkto", "mp3", 120000, 417, true, "2500"},
      {"a WAV of 20 ms", "/silkto", "wav", 960, 1004, true, "20"},
      {"rounded down", "/silkto", "pcm", 1000, 0, true, "20"},
      {"under a millisecond", "/silkto", "pcm", 47, 0, true, "0"},
      {"no audio at all", "/silkto", "pcm", 0, 0, true, "0"},
      {"ffmpeg fails after the decoder", "/silkto", "mp3", 96000, std::nullopt, true, std::nullopt},
      {"SILK of half a second", "/tosilk", "mp3", 24000, 24000, true, "500"},
      {"the encoder fails", "/tosilk", "wav", 48000, 48000, false, std::nullopt},
      {"ffmpeg fails before the encoder", "/tosilk", "mp3", 0, std::nullopt, true, std::nullopt},
  };
  start_service();
  double expected_silkto = 0, expected_tosilk = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.route == "/silkto") {
      decoder_yields(std::string(c.pcm_bytes, '\x01'));
      ffmpeg_yields(c.ffmpeg);
      expected_silkto += static_cast<double>(c.pcm_bytes) / 48000;  // the decoder succeeded
    } else {
      ffmpeg_yields(c.ffmpeg);
      encoder_works(c.encoder_works);
      if (c.ffmpeg && c.encoder_works) expected_tosilk += static_cast<double>(*c.ffmpeg) / 48000;
    }
    const HttpResponse reply = post(c.route, conversion_body(c.type, base64("upload")));
    EXPECT_EQ(reply.status, 200);
    if (c.duration) {
      EXPECT_EQ(reply.header(std::string(duration_header)), *c.duration);
      EXPECT_NO_THROW(unbase64(reply.body)) << reply.body;
    } else {
      EXPECT_FALSE(reply.has(std::string(duration_header))) << reply.header(std::string(duration_header));
      EXPECT_TRUE(reply.body.ends_with("失败!")) << reply.body;
    }
  }
  EXPECT_DOUBLE_EQ(audio_seconds("/silkto"), expected_silkto);
  EXPECT_DOUBLE_EQ(audio_seconds("/tosilk"), expected_tosilk);
}

TEST_F(AudioDuration, TheFrontsMessagesAndOtherAnswersCarryNone) {
  decoder_yields("pcm");
  start_service();
  const HttpResponse answers[] = {
      post("/silkto", "{"),
      post("/silkto", conversion_body("mp3", "!!")),
      post("/tosilk", unsupported_type_body()),
      HttpConnection().request("GET", "/silkto"),
  };
  for (const HttpResponse& answer : answers) {
    EXPECT_FALSE(answer.has(std::string(duration_header))) << answer.status << " " << answer.body;
  }
}

TEST_F(AudioDuration, TheHeaderDoesNotNeedTheMetrics) {
  service_environment_.set("SILKBRIDGE_ADMIN_LISTEN", "");  // nothing is counted
  decoder_yields(std::string(4800, '\0'));
  start_service();
  EXPECT_EQ(post("/silkto", pcm_request_body()).header(std::string(duration_header)), "100");
}

}  // namespace
}  // namespace silk::testing
