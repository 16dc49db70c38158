// The request size limits and malformed requests: each is refused with its
// status and a closed connection, and the service goes on serving.
#include "service_fixture.hpp"

#include <sys/socket.h>

namespace silk::testing {
namespace {

using HttpLimits = ServiceFixture;

// The largest header block served, 1048576 bytes counting the request line, the fields and the
// closing empty line; one byte more is answered 431.
constexpr std::size_t header_limit = 1 << 20;
// Inclusive too: a body of exactly 67108864 bytes is served, and an announced 67108865 gets 413.
constexpr std::size_t body_limit = 64 << 20;

// A POST /silkto whose request line and headers take exactly `total` bytes,
// through the empty line, in header fields of `field_size` bytes; then its
// two-byte body.
std::string request_with_header_block(std::size_t total, std::size_t field_size) {
  // These three lines already take 64 bytes, so a smaller total cannot be met.
  std::string raw = "POST /silkto HTTP/1.1\r\nHost: localhost:9098\r\nContent-Length: 2\r\n";
  for (int n = 0; raw.size() + 2 < total; ++n) {
    const std::string name = fmt::format("X-Filler-{}: ", n);
    // The 2 held back are the CRLF of the empty line added at the end.
    const std::size_t left = total - 2 - raw.size();
    // Never leave a remainder too short for a field of its own.
    const std::size_t line = left < field_size + 32 ? left : field_size;
    raw += name + std::string(line - name.size() - 2, 'a') + "\r\n";
  }
  return raw + "\r\n{}";
}

// Checks only what the reply says, including its promise to close; callers check separately that
// the connection really ends.
void expect_refusal(const HttpResponse& response, int status, std::string_view body) {
  EXPECT_EQ(response.status, status);
  EXPECT_EQ(response.body, body);
  EXPECT_EQ(response.header("connection"), "close");
  EXPECT_EQ(response.header("content-type"), plain_text);
  EXPECT_TRUE(is_http_date(response.header("date")));
}

TEST_F(HttpLimits, RequestLineAndHeadersMayTakeOneMebibyte) {
  start_service();
  struct Case {
    std::size_t total;
    std::size_t field_size;
    bool accepted;
  };
  // Each total is tried with short, medium and long fields, so the outcome must follow from the
  // bytes in the block and not from the number of fields.
  const std::vector<Case> cases = {
      {header_limit, 1000, true},         {header_limit + 1, 1000, false},
      {header_limit, 60000, true},        {header_limit + 1, 60000, false},
      {header_limit, 80, true},           {header_limit + 1, 80, false},
      {header_limit + 4096, 1000, false}, {4 * header_limit, 60000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} bytes in fields of {}", c.total, c.field_size));
    HttpConnection connection;
    connection.send_what_is_taken(request_with_header_block(c.total, c.field_size));
    const HttpResponse response = connection.read_response();
    if (c.accepted) {
      EXPECT_EQ(response.status, 200);
      // The body is just {}, so this message at status 200 shows that the request got past the
      // header check and reached the route.
      EXPECT_EQ(response.body, unsupported_type);
    } else {
      expect_refusal(response, 431, "431 Request Header Fields Too Large");
      EXPECT_TRUE(closes_within(connection, 5s));
    }
    expect_still_served();
  }
}

// The whole block is far below header_limit, so the length of the one field is what gets it
// refused; fields of 60000 bytes pass in the test above.
TEST_F(HttpLimits, AHeaderFieldTooLongToKeepIsRefused) {
  start_service();
  HttpConnection connection;
  connection.send("POST /silkto HTTP/1.1\r\nX-Long: " + std::string(70000, 'a') +
                  "\r\nContent-Length: 2\r\n\r\n{}");
  expect_refusal(connection.read_response(), 431, "431 Request Header Fields Too Large");
  EXPECT_TRUE(closes_within(connection, 5s));
  expect_still_served();
}

TEST_F(HttpLimits, MalformedRequestsAreRefusedAsBadRequests) {
  start_service();
  const std::vector<std::string> cases = {
      std::string("\x00\x01\x02garbage\xff\r\n\r\n", 14),
      "GARBAGE\r\n\r\n",
      "POST /silkto\r\n\r\n",
      "POST /silkto HTTP/9.9\r\n\r\n",
      "POST  HTTP/1.1\r\nHost: x\r\n\r\n",
      "POST silkto HTTP/1.1\r\nHost: x\r\n\r\n",
      "POST /a%zz HTTP/1.1\r\nHost: x\r\n\r\n",
      "POST /silkto%4 HTTP/1.1\r\nHost: x\r\n\r\n",
      "POST /silkto HTTP/1.1\r\nNo colon here\r\n\r\n",
      "POST /silkto HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
      "POST /silkto HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
      "POST /silkto HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n{}",
  };
  // Taken before the first case, so that output from the start-up is not counted.
  const std::size_t mark = service().output().size();
  for (const std::string& raw : cases) {
    SCOPED_TRACE(raw.substr(0, raw.find('\r')));
    HttpConnection connection;
    connection.send(raw);
    expect_refusal(connection.read_response(), 400, "400 Bad Request");
    EXPECT_TRUE(closes_within(connection, 5s));
    expect_still_served();
  }
  // A refused request never reached a route: only the served ones printed.
  const std::string printed = output_with_log_lines(mark, cases.size());
  // Twelve refusals and twelve follow-up requests must leave twelve credit texts; a refused
  // request that reached a route would add another.
  EXPECT_EQ(count_of(printed, credit_text), cases.size());
}

TEST_F(HttpLimits, AnnouncedBodyOverTheLimitIsRefusedUnread) {
  start_service();
  struct Case {
    std::string name;
    Headers headers;
  };
  const std::vector<Case> cases = {
      {"one byte over", {{"Content-Length", std::to_string(body_limit + 1)}}},
      {"far over", {{"Content-Length", "1000000000000"}}},
      {"over, expecting to continue",
       {{"Content-Length", std::to_string(body_limit + 1)}, {"Expect", "100-continue"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpConnection connection;
    // Headers only: the answer must come without any of the body.
    std::string head = "POST /silkto HTTP/1.1\r\nHost: localhost:9098\r\n";
    for (const auto& [name, value] : c.headers) head += name + ": " + value + "\r\n";
    // The empty line completes the header and nothing follows, so a service that waited for the
    // body would never answer.
    connection.send(head + "\r\n");
    expect_refusal(connection.read_response(), 413, "Request Entity Too Large");
    EXPECT_TRUE(closes_within(connection, 5s));
    expect_still_served();
  }
}

// No length is announced here, so the service can find the excess only by counting what arrives.
TEST_F(HttpLimits, ChunkedBodyGrowingOverTheLimitIsRefused) {
  start_service();
  HttpConnection connection;
  connection.send("POST /silkto HTTP/1.1\r\nHost: localhost:9098\r\nTransfer-Encoding: chunked\r\n\r\n");
  // The service stops reading at the limit; the rest is sent alongside.
  std::thread sender([&connection] {
    const std::string chunk = fmt::format("{:x}\r\n{}\r\n", 1 << 20, std::string(1 << 20, 'a'));
    // Sends up to 69 chunks of 1 MiB and no closing zero-length chunk, so the body never ends by
    // itself and the reply must come from the limit.
    for (std::size_t sent = 0; sent <= body_limit + (4 << 20); sent += 1 << 20) {
      // The service may close while this is still writing. MSG_NOSIGNAL turns the resulting
      // SIGPIPE, which would end the test process, into a failed send that stops the thread.
      if (::send(connection.socket().native_handle(), chunk.data(), chunk.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(chunk.size())) {
        return;
      }
    }
  });
  const HttpResponse response = connection.read_response();
  // The sender uses the connection's socket, so it must be done before the connection is checked
  // for closing and destroyed.
  sender.join();
  expect_refusal(response, 413, "Request Entity Too Large");
  EXPECT_TRUE(closes_within(connection, 5s));
  expect_still_served();
}

TEST_F(HttpLimits, ABodyOfExactlyTheLimitIsServed) {
  start_service();
  const std::string start = R"({"type":"x","file":")";
  const std::string end = R"("})";
  // Base64 text must come in groups of four; white space after the JSON
  // value makes up the rest.
  const std::size_t text = (body_limit - start.size() - end.size()) / 4 * 4;
  std::string body = start + std::string(text, 'A') + end;
  body.resize(body_limit, ' ');

  HttpConnection connection;
  const HttpResponse response = connection.request("POST", "/silkto", body);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, unsupported_type);
  // Still persistent after the big one.
  EXPECT_EQ(connection.request("POST", "/tosilk", unsupported_type_body()).body, unsupported_type);
}

TEST_F(HttpLimits, ABodyCutShortByTheClientIsNotBound) {
  start_service();
  const std::string body = unsupported_type_body();
  HttpConnection connection;
  connection.send(fmt::format("POST /silkto HTTP/1.1\r\nHost: localhost:9098\r\nContent-Length: {}\r\n\r\n{}",
                              body.size(), body.substr(0, body.size() / 2)));
  // Ends only the sending direction: the service sees the end of the body at half its announced
  // length, while the reply can still be read.
  connection.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send);
  const HttpResponse response = connection.read_response();
  // Unlike the malformed requests above, this one is answered with status 200 and an error message
  // as its body.
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, bad_request);
  EXPECT_EQ(response.header("connection"), "close");
  EXPECT_TRUE(closes_within(connection, 5s));
  expect_still_served();
}

}  // namespace
}  // namespace silk::testing
