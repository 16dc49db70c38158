// POST /v1/convert and /v1/probe on the real service with the real tools and
// real audio: each format in and out, the options measured on the output,
// every problem code provoked, the request id, CORS, and bodies streamed to
// disk under the disk budget.
#include "v1_fixture.hpp"

#include "testkit/service_process.hpp"
#include "testkit/silk_layout.hpp"
#include "testkit/silk_packet_header.hpp"

#include <boost/json/src.hpp>

#include <fmt/format.h>

#include <cmath>
#include <future>

namespace silk::testing {
namespace {

using namespace std::chrono_literals;

// One input of the format matrix. The file name is both the sample to load and the name sent with
// the request, so its stem must reappear in the download name.
struct Sample {
  std::string file;
  std::uint64_t duration_ms;  // as ffmpeg and our decoder read it
};

// Both SILK containers, MP3 and WAV at several rates, mono and stereo.
const std::vector<Sample> inputs = {
    {"cmn-8s-tencent.silk", 8000},        {"de-5s-sdk.silk", 5000},           {"en-2s-8000hz-1ch.wav", 2000},
    {"de-5s-44100hz-2ch.wav", 5000},      {"ru-6s-22050hz-1ch.mp3", 6000},    {"cmn-8s-24000hz-1ch.mp3", 8000},
};

// What one output format must look like. The `to` value serves three times: as the query value, as
// the extension expected in the download name and as the suffix of the file handed to ffprobe.
struct Output {
  std::string to;
  std::string content_type;
  std::string codec;  // as ffprobe names it; empty: raw PCM or SILK
  std::string rate;   // as ffprobe reads it back
};

// The 24000 for MP3 and WAV holds for every input, from 8000 to 44100 Hz, because these requests
// give no rate option.
const std::vector<Output> outputs = {
    {"mp3", "audio/mpeg", "mp3", "24000"},
    {"wav", "audio/wav", "pcm_s16le", "24000"},
    {"pcm", "audio/pcm;rate=24000;channels=1", "", ""},
    {"silk", "audio/silk", "", ""},
    // Opus decodes at 48 kHz whatever it was coded at.
    {"ogg", "audio/ogg; codecs=opus", "opus", "48000"},
};

// An empty header value counts as 0, so a missing number shows up as a failed comparison; text
// that is no number makes stoull throw, which also fails the test.
std::uint64_t header_number(const HttpResponse& answer, const std::string& name) {
  return std::stoull(answer.header(name).empty() ? "0" : answer.header(name));
}

class V1Convert : public V1Test {
 protected:
  // The base SetUp runs only after both checks, so a skipped test prepares nothing there.
  // GoogleTest leaves out the test body after a skip in SetUp but still calls TearDown, which must
  // therefore cope with a base that was never set up.
  void SetUp() override {
    if (!have_samples()) GTEST_SKIP() << "no shared samples in " << SHARED_SAMPLES_DIR;
    ffprobe_ = find_program("ffprobe");
    if (!ffprobe_) GTEST_SKIP() << "ffprobe is not installed";
    V1Test::SetUp();
  }

  // Writes the bytes to a file of their own under root_ and returns what ffprobe reads from it, by
  // field name. The counter keeps answers of one test apart (answer-1.mp3, answer-2.wav); the
  // suffix has to bring its own dot.
  std::map<std::string, std::string> probed(const std::string& bytes, const std::string& suffix) {
    const std::filesystem::path file = root_ / ("answer-" + std::to_string(++files_) + suffix);
    write_file(file, bytes);
    return ffprobe_fields(*ffprobe_, file);
  }

  // Holds a value in every test body, since SetUp skips otherwise; that is why probed()
  // dereferences it unchecked.
  std::optional<std::filesystem::path> ffprobe_;
  int files_ = 0;
};

// Six inputs times five outputs: 30 conversions against one running service.
TEST_F(V1Convert, EachInputBecomesEachOutputWithItsHeaders) {
  start();
  for (const Sample& input : inputs) {
    for (const Output& output : outputs) {
      SCOPED_TRACE(input.file + " to " + output.to);
      // The name is sent with its old extension, which the service has to replace by that of the
      // output.
      const HttpResponse answer = send("/v1/convert?to=" + output.to + "&name=" + input.file, sample(input.file));
      ASSERT_EQ(answer.status, 200) << answer.body.substr(0, 300);
      EXPECT_EQ(answer.header("content-type"), output.content_type);
      EXPECT_EQ(header_number(answer, "content-length"), answer.body.size());
      EXPECT_FALSE(answer.chunked);
      // Only the last extension goes: cmn-8s-tencent.silk becomes the stem cmn-8s-tencent, and the
      // MP3 is expected as cmn-8s-tencent.mp3.
      const std::string stem = input.file.substr(0, input.file.rfind('.'));
      EXPECT_EQ(answer.header("content-disposition"), "attachment; filename=\"" + stem + "." + output.to + "\"");
      // The codec's PCM is 24 kHz: the length is its sample count, exactly.
      EXPECT_NEAR(static_cast<double>(header_number(answer, "audio-duration-ms")),
                  static_cast<double>(input.duration_ms), 100.0);
      if (output.to == "pcm") {
        // 24000 samples a second of 2 bytes are 48 bytes a millisecond, so 8 s is 384000 bytes and
        // 384000 / 48 = 8000. The division drops a started millisecond, so the header has to round
        // down as well.
        EXPECT_EQ(answer.body.size() / 48, header_number(answer, "audio-duration-ms"));
      } else if (output.to == "silk") {
        EXPECT_TRUE(answer.body.starts_with("\x02#!SILK_V3"));
      } else {
        // A field that ffprobe did not report makes at() throw, so a missing stream fails the test
        // instead of comparing as empty.
        const auto fields = probed(answer.body, "." + output.to);
        EXPECT_EQ(fields.at("codec_name"), output.codec);
        EXPECT_EQ(fields.at("sample_rate"), output.rate);
        // Also for the stereo input: the outputs are mono throughout.
        EXPECT_EQ(fields.at("channels"), "1");
        // A voice message plays as long as the audio it was made from.
        if (output.to == "ogg") {
          EXPECT_EQ(fields.at("format_name"), "ogg");
          // ffprobe gives seconds, hence the factor 1000. The 20 ms allowed are tighter than the
          // 100 ms above because the file is held against the answer's own header, not against the
          // rounded length in the table.
          EXPECT_NEAR(std::stod(fields.at("duration")) * 1000, static_cast<double>(header_number(answer, "audio-duration-ms")), 20.0);
        }
      }
    }
  }
}

// Without options, the answer is the file the JSON routes give, byte for byte.
TEST_F(V1Convert, DefaultsGiveTheBytesOfTheJsonRoutes) {
  start();
  // `type` is the JSON routes' word for the side that is not SILK: the output on /silkto, the
  // input on /tosilk. `to` always names the output, as /v1/convert wants it.
  const struct {
    std::string file, route, type, to;
  } cases[] = {
      {"cmn-8s-tencent.silk", "/silkto", "mp3", "mp3"},
      {"cmn-8s-tencent.silk", "/silkto", "wav", "wav"},
      {"cmn-8s-tencent.silk", "/silkto", "pcm", "pcm"},
      {"cmn-8s-24000hz-1ch.mp3", "/tosilk", "mp3", "silk"},
      {"en-2s-8000hz-1ch.wav", "/tosilk", "wav", "silk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " to " + c.to);
    // The JSON route takes the upload as base64 and replies in base64, while /v1/convert takes and
    // returns the bare bytes; hence the decoding before the two are compared.
    const HttpResponse legacy = post(c.route, conversion_body(c.type, base64(sample(c.file))));
    const HttpResponse v1 = send("/v1/convert?to=" + c.to, sample(c.file));
    ASSERT_EQ(v1.status, 200) << v1.body.substr(0, 300);
    // Compared inside EXPECT_TRUE so that a difference does not print two whole audio files.
    EXPECT_TRUE(unbase64(legacy.body) == v1.body) << "the answers differ";
    EXPECT_EQ(legacy.header("audio-duration-ms"), v1.header("audio-duration-ms"));
  }
}

TEST_F(V1Convert, OptionsAreMeasuredOnTheOutput) {
  start();
  const std::string silk = sample("cmn-8s-tencent.silk");
  {
    SCOPED_TRACE("rate of mp3 and wav");
    for (const std::string to : {"mp3", "wav"}) {
      const HttpResponse answer = send("/v1/convert?to=" + to + "&rate=16000", silk);
      ASSERT_EQ(answer.status, 200) << answer.body.substr(0, 300);
      EXPECT_EQ(probed(answer.body, "." + to).at("sample_rate"), "16000") << to;
    }
  }
  {
    SCOPED_TRACE("rate of pcm: a third fewer samples than at 24 kHz, labelled so");
    const HttpResponse answer = send("/v1/convert?to=pcm&rate=16000", silk);
    ASSERT_EQ(answer.status, 200) << answer.body.substr(0, 300);
    EXPECT_EQ(answer.header("content-type"), "audio/pcm;rate=16000;channels=1");
    // 8 s of 16000 two-byte samples are 256000 bytes; the tolerance is 1600 bytes, a twentieth of
    // a second.
    EXPECT_NEAR(static_cast<double>(answer.body.size()), 8.0 * 16000 * 2, 16000 * 2 * 0.05);
  }
  {
    SCOPED_TRACE("bit rate of mp3");
    const HttpResponse answer = send("/v1/convert?to=mp3&bitrate=128000", silk);
    ASSERT_EQ(answer.status, 200) << answer.body.substr(0, 300);
    EXPECT_NEAR(std::stod(probed(answer.body, ".mp3").at("bit_rate")), 128000, 8000);
  }
  {
    SCOPED_TRACE("bit rate of silk: a quarter of the bits, far fewer bytes");
    const std::string speech = sample("cmn-8s-24000hz-1ch.mp3");
    const HttpResponse low = send("/v1/convert?to=silk&bitrate=8000", speech);
    const HttpResponse high = send("/v1/convert?to=silk&bitrate=32000", speech);
    ASSERT_EQ(low.status, 200) << low.body.substr(0, 300);
    ASSERT_EQ(high.status, 200) << high.body.substr(0, 300);
    // Four times the bit rate need not give exactly four times the bytes, so the test asks only
    // for more than double.
    EXPECT_LT(low.body.size() * 2, high.body.size());
    // 8 s at 8000 bit/s is 8000 bytes; 35 % either way accepts 5200 to 10800, as the encoder only
    // aims at the rate it is given.
    EXPECT_NEAR(static_cast<double>(low.body.size()), 8.0 * 8000 / 8, 8.0 * 8000 / 8 * 0.35);
  }
  {
    SCOPED_TRACE("bit rate of ogg: a quarter of the bits, far fewer bytes");
    const HttpResponse low = send("/v1/convert?to=ogg&bitrate=16000", silk);
    const HttpResponse high = send("/v1/convert?to=ogg&bitrate=64000", silk);
    ASSERT_EQ(low.status, 200) << low.body.substr(0, 300);
    ASSERT_EQ(high.status, 200) << high.body.substr(0, 300);
    EXPECT_LT(low.body.size() * 2, high.body.size());
  }
  {
    // Speech with nothing above 8 kHz is coded at 16 kHz at most: the
    // codec's detector of 24 kHz content stays asleep.
    const std::string speech = sample("cmn-8s-24000hz-1ch.mp3");
    // The empty query asks for the default and must end at 16 kHz like rate=16000. std::pair{...}
    // turns each string literal into a const char*, so the four pairs have one type, which the
    // braced list needs.
    for (const auto& [query, internal_khz] : {std::pair{"", 16}, std::pair{"&rate=8000", 8},
                                              std::pair{"&rate=12000", 12}, std::pair{"&rate=16000", 16}}) {
      SCOPED_TRACE(std::string("internal rate of silk") + query);
      const HttpResponse answer = send(std::string("/v1/convert?to=silk") + query, speech);
      ASSERT_EQ(answer.status, 200) << answer.body.substr(0, 300);
      const std::optional<SilkLayout> layout = silk_layout(answer.body);
      ASSERT_TRUE(layout.has_value());
      // Has to be an ASSERT: the loop below indexes packet 50 and the packet 50 before the end,
      // and with fewer than 50 packets the unsigned subtraction would wrap. At 20 ms a packet, 8 s
      // gives about 400.
      ASSERT_GT(layout->packet_starts.size(), 100u);
      // One packet about a second in and one about a second before the end, so the rate is seen to
      // hold through the message and not just at its start.
      for (const std::size_t i : {std::size_t{50}, layout->packet_starts.size() - 50}) {
        // packet_starts points at the two-byte length in front of each packet; the header that is
        // parsed begins after it.
        const std::size_t payload = layout->packet_starts[i] + 2;
        const PacketHeader header = packet_header(answer.body.substr(payload, layout->end_of_packet(i) - payload));
        EXPECT_FALSE(header.corrupt) << "packet " << i;
        EXPECT_EQ(header.internal_khz, internal_khz) << "packet " << i;
      }
    }
  }
  {
    SCOPED_TRACE("the sdk container: no leading 0x02, the -1 end marker");
    const HttpResponse answer = send("/v1/convert?to=silk&silk=sdk", sample("en-2s-8000hz-1ch.wav"));
    ASSERT_EQ(answer.status, 200) << answer.body.substr(0, 300);
    // This alone tells the two containers apart: the other one has 0x02 before the same text and
    // would not match.
    EXPECT_TRUE(answer.body.starts_with("#!SILK_V3"));
    // Two 0xff bytes are -1 as a 16-bit number, standing where the next packet's length would be.
    EXPECT_TRUE(answer.body.ends_with("\xff\xff"));
  }
}

TEST_F(V1Convert, RawPcmComesInDescribedByItsContentType) {
  start();
  // The PCM comes from the service itself and is already 24 kHz mono, so sending it back in asks
  // for no resampling or mixing and can be expected to return unchanged to the byte.
  const HttpResponse pcm = send("/v1/convert?to=pcm", sample("cmn-8s-tencent.silk"));
  ASSERT_EQ(pcm.status, 200);
  std::string big_endian = pcm.body;
  // audio/L16 is big-endian, the service's PCM little-endian, so the two bytes of each sample
  // change places. The bound i + 1 < size keeps the swap inside the string even for an odd length.
  for (std::size_t i = 0; i + 1 < big_endian.size(); i += 2) std::swap(big_endian[i], big_endian[i + 1]);
  const struct {
    std::string content_type, body;
  } cases[] = {
      {"audio/pcm;rate=24000;channels=1", pcm.body},
      {"audio/L16; rate=24000; channels=1", big_endian},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type);
    const HttpResponse back = send("/v1/convert?to=pcm", c.body, {{"Content-Type", c.content_type}});
    ASSERT_EQ(back.status, 200) << back.body.substr(0, 300);
    EXPECT_TRUE(back.body == pcm.body) << "the PCM changed on its way through";
  }
}

TEST_F(V1Convert, EveryFailureIsAProblemWithItsCode) {
  const std::filesystem::path token_file = root_ / "token";
  // The file ends in a newline that the Authorization header below does not carry, so the service
  // has to leave it out of the token it compares.
  write_file(token_file, "s3cret\n");
  // The disk budget has to let the SILK sample through and still refuse the 2 MiB body of the last
  // case; a larger sample or budget would upset one of the two.
  start({{"SILKBRIDGE_TOKEN_FILE", token_file.string()}, {"SILKBRIDGE_UPLOAD_DISK", "1"}});
  const Fields token = {{"Authorization", "Bearer s3cret"}};
  // Adds the Authorization field to a case's own fields. Every case but the first needs it, or the
  // answer would be 401 before the fault under test is reached.
  const auto with_token = [&](Fields more) {
    more.insert(more.end(), token.begin(), token.end());
    return more;
  };
  const std::string silk = sample("cmn-8s-tencent.silk");
  // An empty step means the problem must have no step at all. The body decides between 415 and
  // 422: plain text is no known format, whereas the broken SILK keeps its 10-byte header and the
  // broken MP3 its ID3 mark, so both are recognised and fail only when decoded.
  const struct {
    std::string name, target, body;
    Fields fields;
    int status;
    std::string code, step;
  } cases[] = {
      {"no token", "/v1/convert?to=mp3", silk, {}, 401, "unauthorized", ""},
      {"no format", "/v1/convert", silk, token, 400, "bad_parameter", ""},
      {"unknown format", "/v1/convert?to=flac", silk, token, 400, "bad_parameter", ""},
      {"silk rate", "/v1/convert?to=silk&rate=44100", silk, token, 400, "bad_parameter", ""},
      {"rate out of range", "/v1/convert?to=mp3&rate=96000", silk, token, 400, "bad_parameter", ""},
      {"bit rate of wav", "/v1/convert?to=wav&bitrate=64000", silk, token, 400, "bad_parameter", ""},
      {"unknown option", "/v1/convert?to=mp3&speed=2", silk, token, 400, "bad_parameter", ""},
      {"variant of mp3", "/v1/convert?to=mp3&silk=sdk", silk, token, 400, "bad_parameter", ""},
      {"L16 without rate", "/v1/convert?to=mp3", silk, with_token({{"Content-Type", "audio/L16"}}), 400,
       "bad_parameter", ""},
      {"probe option", "/v1/probe?to=mp3", silk, token, 400, "bad_parameter", ""},
      {"text", "/v1/convert?to=mp3", std::string(4000, 'x'), token, 415, "unsupported_media_type", "ffmpeg_in"},
      {"empty body", "/v1/convert?to=mp3", "", token, 415, "unsupported_media_type", "ffmpeg_in"},
      {"broken SILK", "/v1/convert?to=mp3", silk.substr(0, 10) + std::string(3000, '\x7f'), token, 422,
       "undecodable_audio", "decode"},
      {"broken MP3", "/v1/convert?to=silk", "ID3" + std::string(3000, '\x01'), token, 422, "undecodable_audio",
       "ffmpeg_in"},
      {"over max_ms", "/v1/convert?to=mp3&max_ms=7000", silk, token, 422, "audio_too_long", ""},
      {"over the disk budget", "/v1/convert?to=mp3", std::string(2 << 20, 'x'), token, 507, "insufficient_storage",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpResponse answer = send(c.target, c.body, c.fields);
    EXPECT_EQ(answer.status, c.status) << answer.body.substr(0, 300);
    // Not const, because operator[] of a Boost.JSON object inserts a null for a key it lacks.
    boost::json::object problem = problem_of(answer);
    // With no problem to read, as_string() on such a null would throw and end the loop; leaving
    // this case lets the remaining ones run.
    if (problem.empty()) continue;
    EXPECT_EQ(std::string(problem["code"].as_string()), c.code);
    // Asks contains() first, so an absent step compares as the empty string of the table.
    EXPECT_EQ(problem.contains("step") ? std::string(problem["step"].as_string()) : "", c.step);
    EXPECT_FALSE(answer.has("content-disposition"));
    // The one failure that tells the length: the 8000 ms of the sample against the 7000 allowed.
    // All others must leave the duration header out.
    if (c.code == "audio_too_long") {
      EXPECT_EQ(problem["duration_ms"].as_int64(), 8000);
      EXPECT_EQ(answer.header("audio-duration-ms"), "8000");
    } else {
      EXPECT_FALSE(answer.has("audio-duration-ms"));
    }
  }
  {
    SCOPED_TRACE("over the largest body: refused before it is read");
    // Spoken by hand so that a length can be announced without a body following. The reply can
    // then rest on the headers alone; a service that waited for the 70000000 bytes would not
    // answer here. The token is sent so that 401 does not come first.
    HttpConnection connection;
    connection.send("POST /v1/convert?to=mp3 HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer s3cret\r\n"
                    "Content-Length: 70000000\r\n\r\n");
    const HttpResponse answer = connection.read_response();
    EXPECT_EQ(answer.status, 413);
    EXPECT_EQ(std::string(problem_of(answer)["code"].as_string()), "payload_too_large");
  }
}

TEST_F(V1Convert, AToolOutOfTimeIsAGatewayTimeout) {
  // exec makes the sleep the tool's own process instead of a child, which a confined tool may not
  // start. Its 30 s are far beyond the 1 s limit set below, so only the time-out can end it.
  replace_tool("decoder", "exec sleep 30");
  start({{"SILKBRIDGE_TOOL_TIMEOUT", "1"}});
  const HttpResponse answer = send("/v1/convert?to=mp3", sample("cmn-8s-tencent.silk"));
  EXPECT_EQ(answer.status, 504);
  boost::json::object problem = problem_of(answer);
  EXPECT_EQ(std::string(problem["code"].as_string()), "tool_timeout");
  EXPECT_EQ(std::string(problem["step"].as_string()), "decode");
}

// A tool that fails on input the readers took is the service's fault: 500,
// with the failed step named.
TEST_F(V1Convert, AToolThatFailsOnGoodInputIsAnInternalError) {
  replace_tool("encoder", "echo broken >&2; exit 3");
  start();
  const HttpResponse answer = send("/v1/convert?to=silk", sample("cmn-8s-16000hz-1ch.wav"));
  EXPECT_EQ(answer.status, 500) << answer.body;
  boost::json::object problem = problem_of(answer);
  EXPECT_EQ(std::string(problem["code"].as_string()), "internal_error");
  EXPECT_EQ(std::string(problem["step"].as_string()), "encode");
}

TEST_F(V1Convert, TheRequestIdIsTheClientsWhenSaneAndIsInTheLog) {
  start();
  // An empty `sent` means that no header goes out at all. The other two refused ids fail for a
  // space and for a length of 129.
  const struct {
    std::string sent;
    bool kept;
  } cases[] = {{"bot-42.a:b_c", true}, {"", false}, {"has space", false}, {std::string(129, 'a'), false}};
  // Collects the ids the service made up; with three cases not kept, three different ones must be
  // in it at the end.
  std::set<std::string> fresh;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    Fields fields;
    if (!c.sent.empty()) fields.emplace_back("X-Request-Id", c.sent);
    // The unknown format is refused with 400, so the id can be followed through header, body and
    // log without any audio or conversion.
    const HttpResponse answer = send("/v1/convert?to=nothing", "", fields);
    const std::string id = answer.header("x-request-id");
    if (c.kept) {
      EXPECT_EQ(id, c.sent);
    } else {
      EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
      fresh.insert(id);
    }
    EXPECT_EQ(std::string(problem_of(answer)["request_id"].as_string()), id);
    // Waits because the log line may come after the reply. The newline in the expected text makes
    // sure that nothing follows the code on that line.
    EXPECT_TRUE(service_->wait_for_output("request " + id + ": POST /v1/convert 400 bad_parameter\n", 10s))
        << service_->output();
  }
  EXPECT_EQ(fresh.size(), 3u) << "fresh ids repeat";
}

TEST_F(V1Convert, BrowsersOfTheListedOriginsMayCallAndReadTheHeaders) {
  // The space after the comma belongs to the test: the second origin has to be recognised without
  // it.
  start({{"SILKBRIDGE_CORS_ORIGINS", "https://app.example.com, http://localhost:5173"}});
  const std::string silk = sample("en-2s-tencent.silk");
  const struct {
    std::string origin;
    bool allowed;
  } cases[] = {{"https://app.example.com", true}, {"http://localhost:5173", true}, {"https://evil.example", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    const HttpResponse preflight = send("/v1/convert?to=mp3", "",
                                        {{"Origin", c.origin}, {"Access-Control-Request-Method", "POST"},
                                         {"Access-Control-Request-Headers", "content-type"}},
                                        "OPTIONS");
    // The status is the same for an origin that is not listed, and its POST below is even
    // converted. What it lacks is the allow-origin header, without which a browser keeps the
    // answer from the page.
    EXPECT_EQ(preflight.status, 204);
    EXPECT_TRUE(preflight.has("x-request-id"));
    const HttpResponse answer = send("/v1/convert?to=mp3", silk, {{"Origin", c.origin}});
    EXPECT_EQ(answer.status, 200);
    for (const HttpResponse* each : {&preflight, &answer}) {
      EXPECT_EQ(each->has("access-control-allow-origin"), c.allowed);
      if (c.allowed) {
        // The origin itself comes back, not a wildcard, so each listed origin sees only its own
        // name.
        EXPECT_EQ(each->header("access-control-allow-origin"), c.origin);
      }
    }
    if (c.allowed) {
      // Each header is checked on the answer where a browser looks for it: the methods on the
      // preflight, the readable headers on the reply to the POST.
      EXPECT_EQ(preflight.header("access-control-allow-methods"), "POST, OPTIONS");
      EXPECT_EQ(answer.header("access-control-expose-headers"),
                "Audio-Duration-Ms, Content-Disposition, X-Request-Id");
    }
  }
}

// Under /v1/ a request without a route is a problem too; outside it keeps
// its bare 404: the reason phrase as plain text, no request id.
TEST_F(V1Convert, RequestsWithoutARouteAreProblemsOnlyUnderV1) {
  start();
  // The last three rows mark the edge of the prefix: /v1 without a slash, /v1x/ and /V1/ all lie
  // outside it. A known path with the wrong method is 405 and names POST in Allow, but only under
  // /v1/: GET /silkto stays a bare 404.
  const struct {
    std::string method, target;
    int status;
    std::string code, allow;  // code empty: the bare 404
  } cases[] = {
      {"POST", "/v1/nowhere", 404, "not_found", ""},
      {"GET", "/v1/app/nothing.js", 404, "not_found", ""},
      {"GET", "/v1/convert/more", 404, "not_found", ""},
      {"GET", "/v1/convert?to=mp3", 405, "method_not_allowed", "POST"},
      {"PUT", "/v1/probe", 405, "method_not_allowed", "POST"},
      {"DELETE", "/v1/convert", 405, "method_not_allowed", "POST"},
      {"GET", "/nowhere", 404, "", ""},
      {"GET", "/silkto", 404, "", ""},
      {"POST", "/v1", 404, "", ""},
      {"POST", "/v1x/convert", 404, "", ""},
      {"POST", "/V1/convert", 404, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    // The id goes with every request, so the bare 404s also show that one is not echoed outside
    // /v1/.
    const HttpResponse answer = send(c.target, "", {{"X-Request-Id", "unrouted-1"}}, c.method);
    EXPECT_EQ(answer.status, c.status);
    if (c.code.empty()) {
      EXPECT_EQ(answer.body, "Not Found");
      EXPECT_EQ(answer.header("content-type"), "text/plain; charset=utf-8");
      EXPECT_FALSE(answer.has("x-request-id"));
      EXPECT_FALSE(answer.has("allow"));
      // The bare answer is plain text and has no JSON to parse.
      continue;
    }
    const boost::json::object problem = problem_of(answer);
    EXPECT_EQ(std::string(problem.at("code").as_string()), c.code);
    EXPECT_EQ(problem.at("status").as_int64(), c.status);
    EXPECT_EQ(std::string(problem.at("request_id").as_string()), "unrouted-1");
    EXPECT_EQ(answer.header("allow"), c.allow);
  }
  EXPECT_TRUE(service_->wait_for_output("request unrouted-1: PUT /v1/probe 405 method_not_allowed\n", 10s))
      << service_->output();
}

TEST_F(V1Convert, WithoutOriginsNoCorsAndNoPreflight) {
  start();
  const HttpResponse preflight =
      send("/v1/convert", "", {{"Origin", "https://app.example.com"}, {"Access-Control-Request-Method", "POST"}},
           "OPTIONS");
  EXPECT_EQ(preflight.status, 405);  // a method the route does not take, as any other
  EXPECT_FALSE(preflight.has("access-control-allow-origin"));
  const HttpResponse answer = send("/v1/convert?to=mp3", sample("en-2s-tencent.silk"),
                                   {{"Origin", "https://app.example.com"}});
  EXPECT_EQ(answer.status, 200);
  EXPECT_FALSE(answer.has("access-control-allow-origin"));
  // Vary would tell caches that the answer depends on the request's headers; with no origins
  // configured it does not depend on Origin.
  EXPECT_FALSE(answer.has("vary"));
}

TEST_F(V1Convert, ProbeReadsTheFiguresWithoutConverting) {
  start();
  // Rate and channels are those of the file itself, so a 44100 Hz stereo file must not be reported
  // as the 24000 Hz mono it would be converted to. An empty variant means that the key must be
  // missing.
  const struct {
    std::string file, format;
    std::uint64_t duration_ms;
    int rate, channels;
    std::string variant;
  } cases[] = {
      {"cmn-8s-tencent.silk", "silk", 8000, 24000, 1, "tencent"},
      {"de-5s-sdk.silk", "silk", 5000, 24000, 1, "sdk"},
      {"de-5s-44100hz-2ch.wav", "wav", 5000, 44100, 2, ""},
      {"ja-3s-48000hz-1ch.wav", "wav", 3000, 48000, 1, ""},
      {"fr-12s-44100hz-2ch.mp3", "mp3", 12000, 44100, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const HttpResponse answer = send("/v1/probe", sample(c.file));
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.header("content-type"), "application/json");
    boost::json::object figures = boost::json::parse(answer.body).as_object();
    EXPECT_EQ(std::string(figures["format"].as_string()), c.format);
    EXPECT_NEAR(static_cast<double>(figures["duration_ms"].as_int64()), static_cast<double>(c.duration_ms), 60.0);
    EXPECT_EQ(figures["sample_rate"].as_int64(), c.rate);
    EXPECT_EQ(figures["channels"].as_int64(), c.channels);
    EXPECT_EQ(figures.contains("variant") ? std::string(figures["variant"].as_string()) : "", c.variant);
  }
  // 96000 zero bytes at 16000 two-byte samples a second are 3000 ms. The type names no channels,
  // and the answer must then say 1.
  const HttpResponse raw = send("/v1/probe", std::string(32000 * 3, '\0'), {{"Content-Type", "audio/L16;rate=16000"}});
  // Compared as text, which fixes the order of the keys and the newline at the end as well.
  EXPECT_EQ(raw.body, R"({"format":"pcm","duration_ms":3000,"sample_rate":16000,"channels":1})"
                      "\n");
}

// Packets of 40 and 60 ms (the SDK's test vectors) as well as the usual 20.
TEST_F(V1Convert, ProbeAndConversionAgreeOnEverySilkDuration) {
  start();
  int compared = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(SHARED_SAMPLES_DIR)) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".silk" && extension != ".bit") continue;
    SCOPED_TRACE(entry.path().string());
    const std::string silk = read_file(entry.path());
    const HttpResponse probe = send("/v1/probe", silk);
    ASSERT_EQ(probe.status, 200) << probe.body;
    const HttpResponse pcm = send("/v1/convert?to=pcm", silk);
    ASSERT_EQ(pcm.status, 200) << pcm.body;
    // Equal to the millisecond, with no tolerance, although one figure comes from probing and the
    // other from a finished conversion.
    EXPECT_EQ(boost::json::parse(probe.body).at("duration_ms").as_int64(),
              static_cast<std::int64_t>(header_number(pcm, "audio-duration-ms")));
    ++compared;
  }
  // Keeps the test from passing when the walk finds few or no SILK files and so compares next to
  // nothing.
  EXPECT_GE(compared, 10);
}

TEST_F(V1Convert, ManyFilesBecomeAZipWithAManifestAndABadOneFailsAlone) {
  const std::optional<std::filesystem::path> python = find_program("python3");
  if (!python) GTEST_SKIP() << "python3 is not installed to read the ZIP";
  start();
  const std::string boundary = "----silkbridge-test-boundary";
  // Chosen for their names as much as their bytes: the second carries directories that must not
  // reach the archive, the third is no audio, and the last repeats the first name with different
  // audio.
  const struct {
    std::string file_name, bytes;
  } parts[] = {
      {"cmn-8s-tencent.silk", sample("cmn-8s-tencent.silk")},
      {"../../etc/ru voice.mp3", sample("ru-6s-22050hz-1ch.mp3")},
      {"notes.txt", "these words are no audio at all"},
      {"cmn-8s-tencent.silk", sample("en-2s-tencent.silk")},
  };
  std::string body;
  for (const auto& part : parts) {
    // Each part is the boundary line, its headers, an empty line, the bytes and a line break that
    // belongs to the next boundary, not to the file. The boundary with two more dashes after it
    // closes the body.
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + part.file_name +
            "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + part.bytes + "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  const HttpResponse answer =
      send("/v1/convert?to=mp3&name=voices", body, {{"Content-Type", "multipart/form-data; boundary=" + boundary}});
  // 200 even though one of the four files fails; its failure is told only in the manifest.
  ASSERT_EQ(answer.status, 200) << answer.body.substr(0, 300);
  EXPECT_EQ(answer.header("content-type"), "application/zip");
  EXPECT_EQ(answer.header("content-disposition"), "attachment; filename=\"voices.zip\"");
  const std::filesystem::path zip = root_ / "answer.zip";
  write_file(zip, answer.body);
  // Each entry's name, size and first three bytes, then the manifest.
  const ProgramRun listing = run_program(
      {python->string(), "-c",
       "import sys, zipfile\n"
       "z = zipfile.ZipFile(sys.argv[1])\n"
       "for i in z.infolist(): print(i.filename, z.read(i)[:3].hex())\n"
       "print(z.read('manifest.json').decode())\n",
       zip.string()});
  ASSERT_TRUE(listing.ok()) << listing.output;
  // "ID3" in hexadecimal, the tag at the start of each MP3 here, which shows that the entries hold
  // converted audio and not the uploads.
  const std::string id3 = "494433";
  // Only the converted files have entries, in upload order, with the manifest last. The
  // directories are gone from the second name, and the repeated name gets -2 so that it does not
  // collide with the first.
  EXPECT_TRUE(listing.output.starts_with("cmn-8s-tencent.mp3 " + id3 + "\nru voice.mp3 " + id3 +
                                         "\ncmn-8s-tencent-2.mp3 " + id3 + "\nmanifest.json "))
      << listing.output;
  // The JSON is printed after the listing lines, so it is cut out from its first key onwards.
  const std::string manifest = listing.output.substr(listing.output.find("{\"files\""));
  boost::json::array files = boost::json::parse(manifest).as_object()["files"].as_array();
  ASSERT_EQ(files.size(), 4u) << manifest;
  // In upload order, the failed file included, which is why there are four here against three
  // audio entries. The -1 only fills its place: a failed file has its code compared, not its
  // duration.
  const struct {
    std::string outcome, code;
    std::int64_t duration_ms;
  } expected[] = {{"converted", "", 8000}, {"converted", "", 6000}, {"failed", "unsupported_media_type", -1},
                  {"converted", "", 2000}};
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i + 1);
    boost::json::object& file = files[i].as_object();
    EXPECT_EQ(std::string(file["outcome"].as_string()), expected[i].outcome);
    if (expected[i].code.empty()) {
      EXPECT_NEAR(static_cast<double>(file["duration_ms"].as_int64()), static_cast<double>(expected[i].duration_ms), 100);
    } else {
      EXPECT_EQ(std::string(file["code"].as_string()), expected[i].code);
    }
  }
}

}  // namespace
}  // namespace silk::testing
