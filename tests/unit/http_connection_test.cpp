// serve_connection over a scripted stream: requests in whatever pieces,
// answers out in order, the size limits, and failing reads and writes.
#include "shell/http_connection.hpp"

#include "scripted_stream.hpp"
#include "shell/output_sink.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>
#include <string>
#include <vector>

namespace silk::shell {
namespace {

using test::ScriptedStream;
using test::without_date;

// `extra` is pasted in verbatim between the Host and Content-Length lines, so it must be empty or
// consist of whole header lines, each with its own CRLF, as in "Connection: close\r\n". Without
// that CRLF, Content-Length would run into the line before it and the body would lose its length.
std::string post(const std::string& target, const std::string& body, const std::string& extra = "") {
  return fmt::format("POST {} HTTP/1.1\r\nHost: h\r\n{}Content-Length: {}\r\n\r\n{}", target, extra,
                     body.size(), body);
}

// An empty string among `chunks` would be written as "0\r\n\r\n", which is the end of a chunked
// body, so pass non-empty chunks only. `trailer` follows the same rule as `extra` in post(): whole
// lines with their CRLF.
std::string chunked_post(const std::string& target, const std::vector<std::string>& chunks,
                         const std::string& trailer = "") {
  std::string raw = fmt::format("POST {} HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n", target);
  // Chunk sizes are hexadecimal on the wire: "tw" becomes "2\r\ntw\r\n", and a chunk of 16 bytes
  // would be announced as "10".
  for (const std::string& chunk : chunks) raw += fmt::format("{:x}\r\n{}\r\n", chunk.size(), chunk);
  return raw + "0\r\n" + trailer + "\r\n";
}

// The expected text answer, with its Date value as without_date() leaves it.
std::string text_answer(const std::string& body, const std::string& connection = "") {
  // Tests compare whole answers as strings, so the order of these header lines matters as much as
  // their values. The Connection line appears only when a value is given; its absence stands for a
  // connection that stays open.
  return fmt::format(
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nDate: D\r\nContent-Length: {}\r\n{}\r\n{}",
      body.size(), connection.empty() ? "" : "Connection: " + connection + "\r\n", body);
}

// Has no Connection line, unlike the refusals below: an unknown route leaves the connection usable
// for the next request.
const std::string not_found =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nDate: D\r\nContent-Length: 9\r\n\r\nNot Found";

// Every refusal built here carries "Connection: close", so a test that expects one also expects
// nothing after it, even when another request is already waiting in the stream.
std::string refusal(int status, const std::string& reason, const std::string& body) {
  return fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nDate: D\r\nContent-Length: {}\r\n"
      "Connection: close\r\n\r\n{}",
      status, reason, body.size(), body);
}

const std::string bad_request = refusal(400, "Bad Request", "400 Bad Request");
const std::string headers_too_large =
    refusal(431, "Request Header Fields Too Large", "431 Request Header Fields Too Large");
// The body here is the bare reason, without the status number that the other refusals put in
// front. That makes it 24 bytes, the count the HEAD test cuts off.
const std::string body_too_large = refusal(413, "Request Entity Too Large", "Request Entity Too Large");

// Pieces a client sends, the read of them (the first is 1) that fails, and
// what is written before the connection ends.
struct FailingRead {
  std::string name;
  std::vector<std::string> pieces;
  int failing_read;
  std::string answers;
  int served;  // requests handed to their route
};

class ServeConnection : public ::testing::Test {
 protected:
  ServeConnection() {
    // POST /echo answers with the body, or "cut:" and what came of it.
    router_.add("POST", "/echo",
                {{"echo", [this](RequestContext& context) {
                    ++served_;
                    const Request& request = context.request();
                    // The "cut:" prefix makes an incomplete body visible in the answer itself, so
                    // a test can tell "half" received whole from "half" left over from a longer
                    // body.
                    context.write(request.body_complete ? request.body : "cut:" + request.body);
                  }}});
    // POST /stop answers while a stop begins.
    router_.add("POST", "/stop", {{"stop", [this](RequestContext& context) {
                                     ++served_;
                                     // Closes the registry from inside the handler, before the
                                     // answer is written, so the stop falls in the middle of a
                                     // request.
                                     registry_.close();
                                     context.write("stopping");
                                   }}});
  }

  // Serves the stream to its end; the answers, Date values blanked.
  std::string serve(ScriptedStream& stream, ConnectionLimits limits = {}) {
    // Registers the connection anew on each call and removes it afterwards, so one test can serve
    // several streams in turn. The callback does nothing because these tests have no real
    // connection to interrupt.
    const std::optional<ConnectionRegistry::Id> id = registry_.add([] {});
    serve_connection(stream, "127.0.0.1:40000", *id, {router_, log_, registry_, limits});
    registry_.remove(*id);
    return without_date(stream.written());
  }

  // Serves each case with its read failing with `failure`.
  void expect_answers(const std::vector<FailingRead>& cases, std::errc failure) {
    for (const FailingRead& c : cases) {
      SCOPED_TRACE(c.name);
      // The cases share one fixture and the routes only ever add to this count, so it must start
      // from zero for each case.
      served_ = 0;
      ScriptedStream stream(c.pieces);
      stream.failing_read = c.failing_read;
      stream.read_failure = failure;
      EXPECT_EQ(serve(stream), c.answers);
      EXPECT_EQ(served_, c.served);
    }
  }

  // A whole request, its head alone, and its head in pieces with its body.
  const std::string request_ = post("/echo", "body");
  // Cuts the 4 bytes of "body", leaving a head that announces a body still to come. It is computed
  // from `request_`, which therefore has to stay declared before it.
  const std::string head_ = request_.substr(0, request_.size() - 4);
  // The first cut falls inside the target and the second right after the request line; the last
  // piece ends the header and brings the body with it.
  const std::vector<std::string> header_in_pieces_ = {"POST /ec", "ho HTTP/1.1\r\n", "Content-Length: 4\r\n\r\nbody"};

  Router router_;
  StringSink sink_;
  // Built from `sink_`, so it must stay declared after it: members are initialised in declaration
  // order.
  ConsoleLog log_{sink_};
  ConnectionRegistry registry_;
  int served_ = 0;
};

TEST_F(ServeConnection, AnswersRequestsInOrderWhateverPiecesTheyArriveIn) {
  // Six requests, five answers. GET /echo is a 404 because only POST is registered, OPTIONS * gets
  // an empty 200 without a route, and "three" asks to close, so "unread" gets no answer. Only
  // "one", "two" and "three" reach the route, hence the count of 3.
  const std::string requests = post("/echo", "one") + "GET /echo HTTP/1.1\r\nHost: h\r\n\r\n" +
                               chunked_post("/echo", {"tw", "o"}) + "OPTIONS * HTTP/1.1\r\n\r\n" +
                               post("/echo", "three", "Connection: close\r\n") + post("/echo", "unread");
  const std::string answers = text_answer("one") + not_found + text_answer("two") +
                              "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 0\r\n\r\n" +
                              text_answer("three", "close");
  // From everything in one read down to a byte per read; 7 and 100 put the cuts at odd places,
  // inside header lines, chunk sizes and bodies.
  for (std::size_t piece : {requests.size(), std::size_t{1}, std::size_t{7}, std::size_t{100}}) {
    SCOPED_TRACE(fmt::format("pieces of {}", piece));
    served_ = 0;
    ScriptedStream stream = ScriptedStream::in_pieces(requests, piece);
    EXPECT_EQ(serve(stream), answers);
    EXPECT_EQ(served_, 3);
  }
}

TEST_F(ServeConnection, TheHeaderLimitCoversTheRequestLineThroughTheEmptyLine) {
  constexpr std::size_t limit = 200;
  // Pads the X field until the header block has exactly the wanted size. `start` is 43 bytes and
  // the closing "\r\n\r\n" is 4, so a block of 200 takes 153 letters. A block under 47 would make
  // the unsigned subtraction wrap. The body "ok" comes on top and is not part of the count.
  const auto request_of = [](std::size_t header_block) {
    const std::string start = "POST /echo HTTP/1.1\r\nContent-Length: 2\r\nX: ";
    return start + std::string(header_block - start.size() - 4, 'a') + "\r\n\r\nok";
  };
  struct Case {
    std::size_t header_block;
    std::size_t piece;
    std::string answer;
  };
  // A piece of 1000 brings header and body in one read, so the 2 body bytes beyond 200 must not
  // count against the limit. Pieces of 199 stop one byte short of it. In the last case the limit
  // is passed at byte 225, before the end of the 260-byte header has arrived.
  const std::vector<Case> cases = {
      {limit, 1000, text_answer("ok")},   {limit + 1, 1000, headers_too_large},
      {limit, 1, text_answer("ok")},      {limit + 1, 1, headers_too_large},
      {limit, 45, text_answer("ok")},     {limit + 1, 45, headers_too_large},
      {limit, 199, text_answer("ok")},    {limit + 1, 199, headers_too_large},
      {limit + 60, 45, headers_too_large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} bytes in pieces of {}", c.header_block, c.piece));
    ScriptedStream stream = ScriptedStream::in_pieces(request_of(c.header_block), c.piece);
    // The first limit is for the header block, the second for the body.
    EXPECT_EQ(serve(stream, {limit, 1000}), c.answer);
  }
}

TEST_F(ServeConnection, AHeaderFieldTooLongToKeepIsRefused) {
  // These cases run under the default limits. Whether the oversized part is a name, a value or a
  // trailer field, the answer is the same 431. The trailer comes after a complete body, yet the
  // route's answer must not appear either.
  const std::string huge(70000, 'a');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"value", post("/echo", "x", "X-Long: " + huge + "\r\n")},
      {"name", post("/echo", "x", huge + ": 1\r\n")},
      {"trailer value", chunked_post("/echo", {"x"}, "X-Long: " + huge + "\r\n")},
  };
  for (const auto& [name, request] : cases) {
    SCOPED_TRACE(name);
    ScriptedStream stream({request, post("/echo", "next")});
    EXPECT_EQ(serve(stream), headers_too_large);
  }
}

TEST_F(ServeConnection, ABodyOverTheLimitIsRefusedWithoutReadingIt) {
  const ConnectionLimits limits{1000, 10};
  const std::string head = "POST /echo HTTP/1.1\r\nContent-Length: 11\r\n\r\n";
  // Head and body are separate pieces so the test can see that the refusal rests on the announced
  // length of 11 alone: only the head has been consumed when the answer goes out. The rest is
  // drained after the write side is shut.
  ScriptedStream announced({head, "0123456789A"});
  EXPECT_EQ(serve(announced, limits), body_too_large);
  EXPECT_EQ(announced.consumed_before_answer(), head.size());
  EXPECT_TRUE(announced.write_shut());
  EXPECT_TRUE(announced.drained());

  // Nothing announces the total of a chunked body, so it is refused as it grows: 5 + 5 bytes still
  // fit the limit of 10, and "A" makes 11.
  ScriptedStream growing({chunked_post("/echo", {"01234", "56789", "A"})});
  EXPECT_EQ(serve(growing, limits), body_too_large);
  EXPECT_TRUE(growing.write_shut());
  EXPECT_TRUE(growing.drained());

  // Exactly 10 bytes pass in both forms, and the second answer shows the connection stayed open
  // after the first.
  ScriptedStream exact({post("/echo", "0123456789"), chunked_post("/echo", {"01234", "56789"})});
  EXPECT_EQ(serve(exact, limits), text_answer("0123456789") + text_answer("0123456789"));
}

TEST_F(ServeConnection, MalformedRequestsAreRefused) {
  // In turn: no proper request line, a broken percent escape, a target without its leading slash,
  // and a length that is not a number.
  const std::vector<std::string> cases = {
      "GARBAGE\r\n\r\n",
      "POST /a%zz HTTP/1.1\r\n\r\n",
      "POST echo HTTP/1.1\r\n\r\n",
      "POST /echo HTTP/1.1\r\nContent-Length: x\r\n\r\n",
  };
  for (const std::string& request : cases) {
    SCOPED_TRACE(request.substr(0, request.find('\r')));
    // The well-formed request behind each bad one must stay unanswered, since a refusal ends the
    // connection.
    ScriptedStream stream({request + post("/echo", "next")});
    EXPECT_EQ(serve(stream), bad_request);
    EXPECT_EQ(served_, 0);
  }
}

// A client reads no body after an answer to HEAD, refusals included, also
// those that come before the header has ended (a length over the limit, a
// bad field, too many header bytes).
TEST_F(ServeConnection, RefusalsOfHeadRequestsCarryNoBody) {
  // Drops only the body bytes; the Content-Length line keeps the size the body would have had. The
  // sizes in the table are those of the refusal texts: 15 for the 400, 24 for the 413 and 35 for
  // the 431.
  const auto without_body = [](const std::string& answer, std::size_t body_size) {
    return answer.substr(0, answer.size() - body_size);
  };
  struct Case {
    std::string request;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"HEAD /a%zz HTTP/1.1\r\n\r\n", without_body(bad_request, 15)},
      {"HEAD echo HTTP/1.1\r\n\r\n", without_body(bad_request, 15)},
      {"HEAD /echo HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", without_body(bad_request, 15)},
      {"HEAD /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", without_body(bad_request, 15)},
      {"HEAD /echo HTTP/1.1\r\nContent-Length: x\r\n\r\n", without_body(bad_request, 15)},
      {"HEAD /echo HTTP/1.1\r\nContent-Length: 11\r\nHost: h\r\n\r\n", without_body(body_too_large, 24)},
      {"HEAD /echo HTTP/1.1\r\nX: " + std::string(2000, 'a') + "\r\n\r\n", without_body(headers_too_large, 35)},
  };
  for (const Case& c : cases) {
    // Several cases share a request line, so the trace adds the start of the line after it.
    SCOPED_TRACE(c.request.substr(0, c.request.find('\r')) + " " + c.request.substr(c.request.find('\n') + 1, 20));
    ScriptedStream stream({c.request + post("/echo", "next")});
    EXPECT_EQ(serve(stream, {1000, 10}), c.answer);
  }
}

TEST_F(ServeConnection, ABodyCutShortReachesTheRouteAsIncomplete) {
  // The stream ends after 4 of the 10 announced bytes. Unlike a read that fails, this still runs
  // the route, with `body_complete` false, and the answer closes the connection.
  ScriptedStream stream({"POST /echo HTTP/1.1\r\nContent-Length: 10\r\n\r\nhalf"});
  EXPECT_EQ(serve(stream), text_answer("cut:half", "close"));
}

TEST_F(ServeConnection, ContinueIsOfferedOnlyWhenABodyIsAwaited) {
  struct Case {
    std::string name;
    std::string request;
    bool offered;
  };
  const std::vector<Case> cases = {
      {"HTTP/1.1 with a body", "POST /echo HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n", true},
      {"any letter case", "POST /echo HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 2\r\n\r\n", true},
      {"HTTP/1.0", "POST /echo HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n", false},
      {"no body", "POST /echo HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 0\r\n\r\n", false},
      {"other expectation", "POST /echo HTTP/1.1\r\nExpect: 100-continued\r\nContent-Length: 2\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The body is a piece of its own, so it has not arrived yet when the head is handled.
    ScriptedStream stream({c.request, "ok"});
    const std::string wire = serve(stream);
    // Only the start of the wire is compared: in the "no body" case the "ok" belongs to no
    // request, and more may follow the first answer.
    EXPECT_EQ(wire.starts_with("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"), c.offered) << wire;
    // Never more than one interim answer.
    EXPECT_EQ(wire.find("100 Continue", wire.find("200 OK")), std::string::npos) << wire;
  }
}

// A read that times out inside a request is answered 408 and ends the
// connection; one that times out between requests ends it silently. Reads
// for a request's first bytes obey the idle time-out, the others the read
// time-out.
TEST_F(ServeConnection, AReadTimingOutInsideARequestIsAnswered408) {
  const std::string timeout = refusal(408, "Request Timeout", "408 Request Timeout");
  // The failing read decides what has arrived. In the header case only "POST /ec" is in; in the
  // body case the head and "bo" are, and the route must still not run. Read 2 after a whole
  // request waits for the next one, so the first answer stands alone.
  expect_answers({{"idle before the first request", {request_}, 1, "", 0},
                  {"inside the header", header_in_pieces_, 2, timeout, 0},
                  {"inside the body", {head_, "bo", "dy"}, 3, timeout, 0},
                  {"idle after a request", {request_}, 2, text_answer("body"), 1}},
                 std::errc::timed_out);
  ScriptedStream stream({"POST /ec", "ho HTTP/1.1\r\nContent-Length: 4\r\n\r\n", "body"});
  serve(stream);
  using enum ReadPhase;
  // Three reads bring the pieces and a fourth looks for another request. Only the reads that start
  // a request count as between requests, so the phase must switch back once the body is complete.
  EXPECT_EQ(stream.read_phases(), (std::vector<ReadPhase>{between_requests, in_request, in_request, between_requests}));
}

TEST_F(ServeConnection, AFailedReadEndsTheConnectionWithoutAnAnswer) {
  // The same places as in the time-out test, but here nothing is sent even inside a request.
  // Answers already written stay: in the last case the first request is answered before the second
  // breaks off.
  expect_answers({{"first read", {request_}, 1, "", 0},
                  {"inside the header", header_in_pieces_, 2, "", 0},
                  {"inside the body", {head_, "bo", "dy"}, 3, "", 0},
                  {"inside the second request", {request_, "POST /echo HTT", "P/1.1\r\n\r\n"}, 3, text_answer("body"), 1}},
                 std::errc::connection_reset);
}

TEST_F(ServeConnection, AFailedWriteEndsTheConnection) {
  // Both requests arrive in one piece, so the second is already at hand when the first answer
  // cannot be written. A count of 1 shows it is not handed to its route.
  ScriptedStream stream({post("/echo", "one") + post("/echo", "two")});
  stream.failing_write = 1;
  EXPECT_EQ(serve(stream), "");
  EXPECT_EQ(served_, 1);
}

TEST_F(ServeConnection, AStopLetsTheRequestFinishAndServesNothingAfter) {
  // "after" arrives in the same piece as the stop, so being received already does not get a
  // request served. The stopping answer itself is expected complete and without a Connection line.
  ScriptedStream stream({post("/stop", "") + post("/echo", "after")});
  EXPECT_EQ(serve(stream), text_answer("stopping"));
  EXPECT_EQ(served_, 1);
}

}  // namespace
}  // namespace silk::shell
