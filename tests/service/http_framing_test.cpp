// How answers are framed on the wire (length, chunks, close-delimited), what
// type a converted file's base64 text is given, and persistent connections.
#include "service_fixture.hpp"

namespace silk::testing {
namespace {

using HttpFraming = ServiceFixture;
using PersistentConnections = ServiceFixture;

// How a test expects the end of a body to be marked: by Content-Length, by chunked coding, or by
// closing the connection. The last one rules out a second request on the same connection, so the
// test below branches on it.
enum class Framing { length, chunked, until_close };

// Used for the trace text only. The switch has no default, so a compiler that warns about
// unhandled enumerators can point out one added without a name.
std::string framing_name(Framing framing) {
  switch (framing) {
    case Framing::length: return "length";
    case Framing::chunked: return "chunked";
    case Framing::until_close: return "until close";
  }
  return "";
}

// The size that decides is that of the base64 text, not of the result. 1536 bytes make 512 groups
// of four, 2048 characters, and get a length; 1537 bytes need a 513th group, 2052 characters, and
// are streamed.
TEST_F(HttpFraming, ShortAnswersCarryALengthLongerOnesAreStreamed) {
  start_service();
  struct Case {
    std::size_t result_bytes;  // base64 text: 4/3 as long
    std::string version;
    Framing framing;
  };
  // HTTP/1.0 has no chunked coding, so the same long result that is chunked for HTTP/1.1 ends with
  // the connection there.
  const std::vector<Case> cases = {
      {100, "HTTP/1.1", Framing::length},        {1536, "HTTP/1.1", Framing::length},
      {1537, "HTTP/1.1", Framing::chunked},      {3000, "HTTP/1.1", Framing::chunked},
      {1536, "HTTP/1.0", Framing::length},       {1537, "HTTP/1.0", Framing::until_close},
      {300000, "HTTP/1.1", Framing::chunked},    {300000, "HTTP/1.0", Framing::until_close},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} bytes to {}, {}", c.result_bytes, c.version,
                             framing_name(c.framing)));
    std::string result(c.result_bytes, '\0');
    // The values run from 0 to 250 and repeat every 251 bytes, a period that fits no power-of-two
    // buffer size, so a block lost, repeated or swapped while streaming changes the text compared
    // below.
    for (std::size_t i = 0; i < result.size(); ++i) result[i] = static_cast<char>(i * 7 % 251);
    decoder_yields(result);

    // HTTP/1.0 closes by default. Without this header the short HTTP/1.0 answer could not be
    // followed by a second request.
    const Headers keep_alive = {{"Connection", "keep-alive"}};
    HttpConnection connection;
    connection.send(raw_request("POST", "/silkto", pcm_request_body(), keep_alive, c.version));
    const HttpResponse response = connection.read_response();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, base64(result));
    EXPECT_TRUE(is_http_date(response.header("date")));
    EXPECT_EQ(response.chunked, c.framing == Framing::chunked);
    // Outside the length framing the expected value is empty, meaning no such header. For the
    // 100-byte result it is 136: 34 groups of four characters.
    EXPECT_EQ(response.header("content-length"),
              c.framing == Framing::length ? std::to_string(base64(result).size()) : "");
    // Says something only for the two framings that are not chunked: there the header must be
    // missing altogether. The chunked case is covered by the flag compared above.
    EXPECT_FALSE(c.framing != Framing::chunked && response.has("transfer-encoding"));

    // The close is what ends this body, so it has to come even though the request asked for
    // keep-alive.
    if (c.framing == Framing::until_close) {
      EXPECT_TRUE(closes_within(connection, 5s));
    } else {
      // The framing left the connection usable for another request.
      connection.send(raw_request("POST", "/tosilk", unsupported_type_body(), keep_alive, c.version));
      EXPECT_EQ(connection.read_response().body, unsupported_type);
    }
  }
}

// The type follows from the base64 text that is sent, not from the bytes it encodes. 0x04 0xC0
// starts with the bits 000001 001100, which are 1 and 12, or "BM"; text of that look is labelled a
// bitmap whatever the result really holds.
TEST_F(HttpFraming, ConvertedFilesGetASniffedType) {
  start_service();
  struct Case {
    std::string name;
    // The table gives each head an explicit length, as a literal of zero bytes would otherwise
    // become an empty string.
    std::string head;       // first result bytes
    std::string text_head;  // how their base64 begins
    // 300 bytes become 400 characters and are sent with a length; 3000 become 4000 and are
    // streamed. Both ways of answering must pick the same type.
    std::size_t size;
    std::string content_type;
  };
  // 0x04 0xC? encodes to "BM"; 0x20 0x3D 0xC0..0xFF to "ID3".
  const std::vector<Case> cases = {
      {"bitmap signature", std::string("\x04\xC0", 2), "BM", 300, "image/bmp"},
      {"bitmap signature, streamed", std::string("\x04\xC0", 2), "BM", 3000, "image/bmp"},
      {"mp3 tag", std::string("\x20\x3D\xF7", 3), "ID3", 300, "audio/mpeg"},
      {"mp3 tag, streamed", std::string("\x20\x3D\xF7", 3), "ID3", 3000, "audio/mpeg"},
      {"anything else", std::string("\x00\x00", 2), "AA", 300, std::string(plain_text)},
      {"anything else, streamed", std::string("\x04\x00", 2), "BA", 3000, std::string(plain_text)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string result = c.head;
    result.resize(c.size, 'x');
    decoder_yields(result);
    const HttpResponse response = post("/silkto", pcm_request_body());
    // Checks the table itself: if the head did not encode to the expected start, the type compared
    // below would prove nothing. A failure here ends the test, later cases included.
    ASSERT_TRUE(response.body.starts_with(c.text_head)) << response.body.substr(0, 8);
    EXPECT_EQ(response.body, base64(result));
    EXPECT_EQ(response.header("content-type"), c.content_type);
  }
}

TEST_F(PersistentConnections, OneConnectionCarriesManyRequests) {
  start_service();
  HttpConnection connection;
  EXPECT_EQ(connection.request("POST", "/silkto", unsupported_type_body()).body, unsupported_type);
  EXPECT_EQ(connection.request("GET", "/silkto").status, 404);
  EXPECT_EQ(connection.request("POST", "/tosilk/", unsupported_type_body()).status, 307);
  EXPECT_EQ(connection.request("HEAD", "/tosilk/").status, 301);
  EXPECT_EQ(connection.request("OPTIONS", "*").status, 200);
  // Broken JSON is a fault of the body, not of the HTTP message around it, so the connection must
  // survive it; the next request shows that it does.
  EXPECT_EQ(connection.request("POST", "/tosilk", "{").body, bad_request);
  EXPECT_EQ(connection.request("POST", "/tosilk", unsupported_type_body()).body, unsupported_type);
}

TEST_F(PersistentConnections, PipelinedRequestsAreAnsweredInOrder) {
  start_service();
  HttpConnection connection;
  // All six requests are written before any answer is read. HTTP/1.1 answers do not name their
  // request, so order alone ties them together; neighbouring answers differ here, so a swap of two
  // would show.
  connection.send(raw_request("POST", "/silkto", "{") +
                  raw_request("GET", "/nowhere") +
                  raw_request("POST", "/tosilk", unsupported_type_body()) +
                  raw_request("HEAD", "/silkto/") +
                  raw_request("POST", "/silkto", conversion_body("mp3", "!")) +
                  raw_request("POST", "/tosilk", unsupported_type_body(), {{"Connection", "close"}}));
  EXPECT_EQ(connection.read_response().body, bad_request);
  EXPECT_EQ(connection.read_response().status, 404);
  EXPECT_EQ(connection.read_response().body, unsupported_type);
  // This answers the HEAD request and ends with its headers. A reader that waited for a body here
  // would eat into the next answer.
  EXPECT_EQ(connection.read_response(true).status, 301);
  EXPECT_EQ(connection.read_response().body, "转码失败!");
  EXPECT_EQ(connection.read_response().body, unsupported_type);
  // The sixth request asked for the close, so nothing may follow its answer.
  EXPECT_EQ(connection.read_until_closed(), "");
}

TEST_F(PersistentConnections, ConnectionHeadersDecideWhetherItStaysOpen) {
  start_service();
  struct Case {
    std::string version;
    Headers headers;
    bool stays_open;
    std::string connection_header;  // in the answer
  };
  // The answer names its choice only where it departs from the default of the version: staying
  // open goes unsaid in HTTP/1.1, closing goes unsaid in HTTP/1.0. Keep-Alive is understood in
  // either case and answered in lower case.
  const std::vector<Case> cases = {
      {"HTTP/1.1", {}, true, ""},
      {"HTTP/1.1", {{"Connection", "close"}}, false, "close"},
      {"HTTP/1.0", {}, false, ""},
      {"HTTP/1.0", {{"Connection", "keep-alive"}}, true, "keep-alive"},
      {"HTTP/1.0", {{"Connection", "Keep-Alive"}}, true, "keep-alive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version + (c.headers.empty() ? "" : " " + c.headers.front().second));
    HttpConnection connection;
    connection.send(raw_request("POST", "/silkto", unsupported_type_body(), c.headers, c.version));
    const HttpResponse first = connection.read_response();
    EXPECT_EQ(first.body, unsupported_type);
    // The version is held as major times ten plus minor, so an HTTP/1.0 request must get an
    // HTTP/1.0 answer.
    EXPECT_EQ(first.version, c.version == "HTTP/1.1" ? 11u : 10u);
    EXPECT_EQ(first.header("connection"), c.connection_header);
    if (c.stays_open) {
      // The headers are sent again because each request decides for itself; an HTTP/1.0 request
      // without keep-alive would be the last.
      connection.send(raw_request("POST", "/tosilk", unsupported_type_body(), c.headers, c.version));
      EXPECT_EQ(connection.read_response().body, unsupported_type);
    } else {
      EXPECT_TRUE(closes_within(connection, 5s));
    }
  }
}

TEST_F(PersistentConnections, ExpectContinueIsAnsweredBeforeTheBodyIsSent) {
  start_service();
  const std::string body = unsupported_type_body();
  HttpConnection connection;
  connection.send(fmt::format(
      "POST /silkto HTTP/1.1\r\nHost: localhost:9098\r\nExpect: 100-continue\r\n"
      "Content-Length: {}\r\n\r\n",
      body.size()));
  // Only the interim answer can come while the body is held back.
  ASSERT_TRUE(readable_within(connection, 5s));
  // 25 bytes are the 21 of the status line and two line ends. Reading just these leaves the final
  // answer whole for read_response.
  EXPECT_EQ(read_exactly(connection, 25), "HTTP/1.1 100 Continue\r\n\r\n");
  connection.send(body);
  const HttpResponse response = connection.read_response();
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, unsupported_type);
  // The connection goes on as usual.
  EXPECT_EQ(connection.request("POST", "/tosilk", body).body, unsupported_type);
}

}  // namespace
}  // namespace silk::testing
