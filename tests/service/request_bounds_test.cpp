// What a request may make the service hold besides its body, tried as a
// hostile client would: transfer codings that leave a body no knowable end,
// chunk lines that never end, trailers and header blocks of many tiny
// fields, headers stalled in front of their bodies, and bodies sent to the
// admin port. Each is refused (or waits for the budget) with a clear answer,
// and honest requests go on.
#include "service_fixture.hpp"

#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <future>

namespace silk::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t chunk_line_limit = 4096;
constexpr std::size_t field_limit = 16384;  // the header limit, 1 MiB, over 64 bytes a field

class RequestBounds : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    service_environment_.unset("SILKBRIDGE_ADMIN_LISTEN");  // the default: 127.0.0.1:9099
  }
};

std::string chunked_head(const std::string& coding_lines, const std::string& version = "HTTP/1.1") {
  return "POST /silkto " + version + "\r\nHost: localhost:9098\r\nConnection: keep-alive\r\n" + coding_lines +
         "\r\n";
}

// The body every conversion route answers without a tool, as one chunk.
std::string one_chunk(const std::string& extension = "", const std::string& trailer = "") {
  const std::string body = unsupported_type_body();
  return fmt::format("{:x}{}\r\n{}\r\n0\r\n{}\r\n", body.size(), extension, body, trailer);
}

// The answer on a connection the service must then close, whatever the
// client still sends.
void expect_refused_and_closed(HttpConnection& connection, int status, std::string_view text) {
  ASSERT_TRUE(readable_within(connection, 20s)) << "no answer";
  const HttpResponse response = connection.read_response();
  EXPECT_EQ(response.status, status);
  EXPECT_EQ(response.body, text);
  EXPECT_EQ(response.header("connection"), "close");
  EXPECT_TRUE(closes_within(connection, 5s));
}

// Waits for the answer only before any read_response() on the connection.
void expect_served(HttpConnection& connection, bool first = true) {
  if (first) {
    ASSERT_TRUE(readable_within(connection, 20s)) << "no answer";
  }
  const HttpResponse response = connection.read_response();
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, unsupported_type);
}

// Chunked is taken only as the one coding, however the list is written:
// any other list has no knowable end (400) or a coding the service does
// not decode (501), and the connection closes, so that nothing after it is
// read as a request of its own.
TEST_F(RequestBounds, ChunkedIsTheOneTransferCodingTaken) {
  start_service();
  struct Case {
    std::string coding_lines;
    int status;  // 200: served
    std::string version = "HTTP/1.1";
  };
  const std::vector<Case> cases = {
      {"Transfer-Encoding: chunked\r\n", 200},
      {"Transfer-Encoding: Chunked\r\n", 200},
      {"Transfer-Encoding:  chunked \r\n", 200},
      {"Transfer-Encoding: chunked, chunked\r\n", 400},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", 400},
      {"Transfer-Encoding: chunked,chunked\r\n", 400},
      {"Transfer-Encoding: chunked, gzip\r\n", 400},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", 400},
      {"Transfer-Encoding: gzip\r\n", 400},
      {"Transfer-Encoding: \r\n", 400},
      {"Transfer-Encoding: gzip, chunked\r\n", 501},
      {"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", 501},
      {"Transfer-Encoding: x-unknown, chunked\r\n", 501},
      {"Transfer-Encoding: chunked\r\nContent-Length: 10\r\n", 400},
      {"Transfer-Encoding: chunked\r\n", 400, "HTTP/1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version + " " + c.coding_lines);
    HttpConnection connection;
    // A request that would follow the body if it were framed otherwise.
    connection.send_what_is_taken(chunked_head(c.coding_lines, c.version) + one_chunk() +
                                       raw_request("POST", "/tosilk", unsupported_type_body()));
    if (c.status == 200) {
      expect_served(connection);
      expect_served(connection, false);
    } else {
      expect_refused_and_closed(connection, c.status,
                                c.status == 501 ? "501 Not Implemented" : "400 Bad Request");
    }
    expect_still_served();
  }
}

// A chunk line, its size and extensions, may take 4 KiB; a longer one is
// refused (400) and closed, also when it never ends. Extensions are read
// and dropped, chunk after chunk.
TEST_F(RequestBounds, AChunkLineMayTakeFourKibibytes) {
  start_service();
  const std::string body = unsupported_type_body();
  const std::string size = fmt::format("{:x}", body.size());
  const auto extension_making_line = [&](std::size_t line) { return ";x=" + std::string(line - size.size() - 3, 'a'); };
  struct Case {
    std::string name;
    std::string chunks;
    bool served;
  };
  const std::vector<Case> cases = {
      {"a line of 4 KiB", one_chunk(extension_making_line(chunk_line_limit)), true},
      {"a line of 4 KiB and a byte", one_chunk(extension_making_line(chunk_line_limit + 1)), false},
      {"a size of 4 KiB and a byte", std::string(chunk_line_limit + 1 - size.size(), '0') + one_chunk(), false},
      {"a last chunk line of 4 KiB and a byte",
       fmt::format("{}\r\n{}\r\n0;{}\r\n\r\n", size, body, std::string(chunk_line_limit, 'e')), false},
      {"a thousand lines of 4 KiB",
       [&] {
         std::string chunks;
         for (const char c : body) chunks += fmt::format("1;{}\r\n{}\r\n", std::string(chunk_line_limit - 2, 'e'), c);
         return chunks + "0\r\n\r\n";
       }(),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpConnection connection;
    connection.send_what_is_taken(chunked_head("Transfer-Encoding: chunked\r\n") + c.chunks);
    if (c.served) {
      expect_served(connection);
    } else {
      expect_refused_and_closed(connection, 400, "400 Bad Request");
    }
    expect_still_served();
  }
}

// An extension that never ends is refused once it passes the bound, not
// read for as long as the client sends it.
TEST_F(RequestBounds, AnEndlessChunkExtensionIsRefused) {
  start_service();
  HttpConnection connection;
  connection.send(chunked_head("Transfer-Encoding: chunked\r\n") + "4;x=");
  std::atomic<bool> stop{false};
  auto sender = std::async(std::launch::async, [&] {
    const std::string piece(64 << 10, 'a');
    // Bounded: 256 MiB at most, far past what the service may hold.
    for (int k = 0; k < 4096 && !stop; ++k) {
      if (::send(connection.socket().native_handle(), piece.data(), piece.size(), MSG_NOSIGNAL) <= 0) return;
    }
  });
  const bool answered = readable_within(connection, 20s);
  stop = true;
  sender.wait();
  ASSERT_TRUE(answered) << "the extension was read on and on";
  const HttpResponse response = connection.read_response();
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.body, "400 Bad Request");
  expect_still_served();
}

// The header's fields and the trailer's share one bound: 16,384 fields, so
// that a header parsed into a node per field costs at most about twice the
// header limit. More are refused (431) before any is parsed.
TEST_F(RequestBounds, HeaderAndTrailerTakeAtMostSixteenThousandFields) {
  start_service();
  const auto fields = [](std::size_t count) {
    std::string block;
    for (std::size_t k = 0; k < count; ++k) block += "a:\r\n";
    return block;
  };
  // Host and Transfer-Encoding or Content-Length are two of them.
  const std::string body = unsupported_type_body();
  struct Case {
    std::string name;
    std::string raw;
    bool served;
  };
  const std::vector<Case> cases = {
      {"header of 16,384 fields",
       "POST /silkto HTTP/1.1\r\nHost: x\r\n" + fields(field_limit - 2) +
           fmt::format("Content-Length: {}\r\n\r\n{}", body.size(), body),
       true},
      {"header of 16,385 fields",
       "POST /silkto HTTP/1.1\r\nHost: x\r\n" + fields(field_limit - 1) +
           fmt::format("Content-Length: {}\r\n\r\n{}", body.size(), body),
       false},
      {"a mebibyte of empty fields", "POST /silkto HTTP/1.1\r\nHost: x\r\n" + fields(262094) + "\r\n", false},
      {"header and trailer of 16,384 fields",
       "POST /silkto HTTP/1.1\r\nHost: x\r\n" + fields(field_limit / 2) + "Transfer-Encoding: chunked\r\n\r\n" +
           one_chunk("", fields(field_limit / 2 - 2)),
       true},
      {"header and trailer of 16,385 fields",
       "POST /silkto HTTP/1.1\r\nHost: x\r\n" + fields(field_limit / 2) + "Transfer-Encoding: chunked\r\n\r\n" +
           one_chunk("", fields(field_limit / 2 - 1)),
       false},
      {"a trailer past what the header left of the mebibyte",
       "POST /silkto HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
           one_chunk("", "X-Long: " + std::string(60000, 't') + "\r\n" +
                             [] {
                               std::string lines;
                               for (int k = 0; k < 20; ++k) lines += fmt::format("X-{}: {}\r\n", k, std::string(60000, 't'));
                               return lines;
                             }()),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpConnection connection;
    connection.send_what_is_taken(c.raw);
    if (c.served) {
      expect_served(connection);
    } else {
      expect_refused_and_closed(connection, 431, "431 Request Header Fields Too Large");
    }
    expect_still_served();
  }
}

// A request's header is held, and charged to the body budget, while its
// body is awaited: under a budget of 1 MiB, a header of 900 KiB stalled in
// front of its body makes a body of 400 KiB (which holds 700 KiB until it is
// answered) wait until the stalled one is gone.
TEST_F(RequestBounds, AHeaderStalledBeforeItsBodyIsChargedToTheBudget) {
  service_environment_.set("SILKBRIDGE_BODY_MEMORY", "1");
  start_service();
  auto stalled = std::make_unique<HttpConnection>();
  std::string head = "POST /silkto HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n";
  for (int k = 0; k < 15; ++k) head += fmt::format("X-Filler-{}: {}\r\n", k, std::string(60000, 'f'));
  stalled->send(head + "\r\n{");
  std::this_thread::sleep_for(300ms);  // lets the header be read; the test holds without it too

  std::string large = unsupported_type_body();
  large.resize(400 << 10, ' ');
  auto waiting = std::async(std::launch::async, [&] { return post("/tosilk", large); });
  const bool waited = waiting.wait_for(1500ms) != std::future_status::ready;
  stalled.reset();
  ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(waited) << "the body was taken while a stalled header held most of the budget";
  EXPECT_EQ(waiting.get().body, unsupported_type);
}

// The admin port's routes read no body: one announced, by its length or as
// chunks, is refused (413) and the connection closed before any of it is
// sent; its header may take 64 KiB. The probes go on being answered.
TEST_F(RequestBounds, TheAdminPortTakesNoBody) {
  start_service();
  struct Case {
    std::string name;
    std::string head;
    int status;
  };
  const std::vector<Case> cases = {
      {"60 MiB announced", "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 62914560\r\n\r\n", 413},
      {"a chunked body", "POST /metrics HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", 413},
      {"a byte", "GET /livez HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n", 413},
      {"a header of 64 KiB and a byte",
       "GET /livez HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(65536, 'h') + "\r\n\r\n", 431},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpConnection connection("127.0.0.1", admin_port);
    connection.send_what_is_taken(c.head);
    expect_refused_and_closed(connection, c.status,
                              c.status == 413 ? "Request Entity Too Large" : "431 Request Header Fields Too Large");
    HttpConnection probe("127.0.0.1", admin_port);
    EXPECT_EQ(probe.request("GET", "/livez").status, 200);
  }
  HttpConnection empty("127.0.0.1", admin_port);
  empty.send("GET /livez HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(empty.read_response().status, 200);
}

}  // namespace
}  // namespace silk::testing
