// The bytes HttpReplyWriter puts on the wire for each kind of answer, and
// how it behaves once the peer is gone.
#include "shell/http_reply_writer.hpp"

#include "scripted_stream.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace silk::shell {
namespace {

using test::ScriptedStream;
using test::without_date;

struct Answer {
  std::string wire;
  bool keep_alive;
};

// Headers are set before begin, then come the body pieces and end. keep_alive is read after end
// because the body can change it: the HTTP/1.0 keep-alive cases below give true for one byte and
// false for 2050.
Answer answer(ReplyFraming framing, int status, const std::vector<std::string>& writes,
              const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  ScriptedStream stream({});
  HttpReplyWriter writer(stream, framing);
  for (const auto& [name, value] : headers) writer.set_header(name, value);
  writer.begin(status);
  for (const std::string& bytes : writes) writer.write(bytes);
  writer.end();
  return {stream.written(), writer.keep_alive()};
}

TEST(HttpReplyWriter, FramesEachKindOfAnswer) {
  // The flags stand, in order, for HTTP/1.1 rather than 1.0, a connection that may stay open, and
  // a HEAD request, as the wires expected below show.
  const ReplyFraming http11{true, true, false};
  const ReplyFraming http11_closing{true, false, false};
  const ReplyFraming http10{false, false, false};
  const ReplyFraming http10_keep_alive{false, true, false};
  const ReplyFraming head{true, true, true};
  // These two bodies sit on either side of the limit up to which the writer holds a body back:
  // 2048 bytes still go out with a Content-Length, while byte 2049 forces the headers out before
  // the full length is known.
  const std::string held(2048, 'a');
  const std::string over(2049, 'a');
  const std::string text_type = "Content-Type: text/plain; charset=utf-8\r\n";
  struct Case {
    std::string name;
    ReplyFraming framing;
    int status;
    std::vector<std::string> writes;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string wire;
    bool keep_alive;
  };
  // Chunk sizes are hexadecimal, so 801 is 2049 bytes. In the case of overflow across writes, 2000
  // + 49 passes 2048 and goes out as one chunk, and the ten bytes after it as chunk a. HTTP/1.0
  // has no chunks, so a long body there carries no length and the closing connection marks its
  // end. For HEAD the written bytes are counted, 2049 + 1 = 2050, but not sent. A Connection line
  // appears where the answer departs from its version's default: close on 1.1, keep-alive on 1.0.
  const std::vector<Case> cases = {
      {"short", http11, 200, {"hel", "lo"}, {},
       "HTTP/1.1 200 OK\r\n" + text_type + "Date: D\r\nContent-Length: 5\r\n\r\nhello", true},
      {"empty", http11, 200, {}, {}, "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 0\r\n\r\n", true},
      {"exactly what is held", http11, 200, {held}, {},
       "HTTP/1.1 200 OK\r\n" + text_type + "Date: D\r\nContent-Length: 2048\r\n\r\n" + held, true},
      {"one byte more, chunked", http11, 200, {over}, {},
       "HTTP/1.1 200 OK\r\n" + text_type + "Date: D\r\nTransfer-Encoding: chunked\r\n\r\n801\r\n" +
           over + "\r\n0\r\n\r\n",
       true},
      {"overflowing across writes", http11, 200, {std::string(2000, 'a'), std::string(49, 'a'), "0123456789"}, {},
       "HTTP/1.1 200 OK\r\n" + text_type + "Date: D\r\nTransfer-Encoding: chunked\r\n\r\n801\r\n" +
           over + "\r\na\r\n0123456789\r\n0\r\n\r\n",
       true},
      {"client asked to close", http11_closing, 200, {"x"}, {},
       "HTTP/1.1 200 OK\r\n" + text_type + "Date: D\r\nContent-Length: 1\r\nConnection: close\r\n\r\nx",
       false},
      {"HTTP/1.0, short", http10, 200, {"x"}, {},
       "HTTP/1.0 200 OK\r\n" + text_type + "Date: D\r\nContent-Length: 1\r\n\r\nx", false},
      {"HTTP/1.0 keep-alive, short", http10_keep_alive, 200, {"x"}, {},
       "HTTP/1.0 200 OK\r\n" + text_type + "Date: D\r\nContent-Length: 1\r\nConnection: keep-alive\r\n\r\nx",
       true},
      {"HTTP/1.0 keep-alive, long: ends with the connection", http10_keep_alive, 200, {over, "b"}, {},
       "HTTP/1.0 200 OK\r\n" + text_type + "Date: D\r\n\r\n" + over + "b", false},
      {"HEAD states the length without the body", head, 200, {over, "b"}, {},
       "HTTP/1.1 200 OK\r\n" + text_type + "Date: D\r\nContent-Length: 2050\r\n\r\n", true},
      {"HEAD with nothing written states no length", head, 301, {}, {{"Location", "/tosilk"}},
       "HTTP/1.1 301 Moved Permanently\r\nLocation: /tosilk\r\nDate: D\r\n\r\n", true},
      {"a given type is kept", http11, 301, {"<a>"},
       {{"Location", "/x"}, {"Content-Type", "text/html; charset=utf-8"}},
       "HTTP/1.1 301 Moved Permanently\r\nLocation: /x\r\nContent-Type: text/html; charset=utf-8\r\n"
       "Date: D\r\nContent-Length: 3\r\n\r\n<a>",
       true},
      {"204 drops what is written, however long", http11, 204, {over, "b"}, {},
       "HTTP/1.1 204 No Content\r\nDate: D\r\n\r\n", true},
      {"304 drops what is written", http11, 304, {"x"}, {}, "HTTP/1.1 304 Not Modified\r\nDate: D\r\n\r\n", true},
      {"HTTP/1.0 204 stays open when asked", http10_keep_alive, 204, {over}, {},
       "HTTP/1.0 204 No Content\r\nDate: D\r\nConnection: keep-alive\r\n\r\n", true},
      {"a sniffed type", http11, 404, {"BM"}, {},
       "HTTP/1.1 404 Not Found\r\nContent-Type: image/bmp\r\nDate: D\r\nContent-Length: 2\r\n\r\nBM", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer result = answer(c.framing, c.status, c.writes, c.headers);
    EXPECT_EQ(without_date(result.wire), c.wire);
    EXPECT_EQ(result.keep_alive, c.keep_alive);
  }
}

TEST(HttpReplyWriter, DatesTheAnswerInGmt) {
  // No clock is passed in, so the pattern checks the shape of the date rather than its value. The
  // line ends on both sides make sure it stands as a header line of its own.
  const Answer result = answer({}, 200, {"x"});
  EXPECT_TRUE(std::regex_search(
      result.wire, std::regex("\r\nDate: [A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} \\d{2}:\\d{2}:\\d{2} GMT\r\n")))
      << result.wire;
}

TEST(HttpReplyWriter, StopsWritingOnceThePeerIsGone) {
  struct Case {
    std::string name;
    int failing_write;
    std::vector<std::string> writes;
    int attempted_writes;
  };
  // A stream write that fails still counts as attempted and nothing may follow it, so the two
  // numbers agree in each case. The short answer is held until end and goes out in one write. The
  // 3000 bytes are over the limit and go out at once, b and c follow as writes two and three, and
  // end sends the last chunk as the fourth.
  const std::vector<Case> cases = {
      {"short answer", 1, {"hello"}, 1},
      {"first chunk", 1, {std::string(3000, 'a'), "b", "c"}, 1},
      {"later chunk", 2, {std::string(3000, 'a'), "b", "c"}, 2},
      {"last chunk", 4, {std::string(3000, 'a'), "b", "c"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStream stream({});
    stream.failing_write = c.failing_write;
    HttpReplyWriter writer(stream, {});
    writer.begin(200);
    for (const std::string& bytes : c.writes) writer.write(bytes);
    writer.end();
    EXPECT_EQ(stream.writes(), c.attempted_writes);
    EXPECT_FALSE(writer.keep_alive());
  }
}

TEST(HttpReplyWriter, ServerRefusalsAreCompleteClosingAnswers) {
  // The given text becomes the body, and its 24 bytes are the Content-Length.
  EXPECT_EQ(without_date(server_refusal(413, "Request Entity Too Large")),
            "HTTP/1.1 413 Request Entity Too Large\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Date: D\r\nContent-Length: 24\r\nConnection: close\r\n\r\nRequest Entity Too Large");
}

// An abandoned answer sends nothing more: held bytes stay unsent, a chunked
// one lacks its last chunk, and the connection is not kept.
TEST(HttpReplyWriter, AnAbandonedAnswerIsNeverCompleted) {
  const ReplyFraming http11{true, true, false};
  struct Case {
    std::string name;
    std::vector<std::string> writes;
    std::string wire_end;  // what the wire ends with; empty: nothing at all was sent
  };
  const std::string streamed(3000, 'b');
  // The held case stays under the limit, so abandoning it leaves the wire empty, without even a
  // status line. In the streaming case the last thing sent is the chunk for "more", with its size
  // of 4.
  const Case cases[] = {
      {"held", {"short"}, ""},
      {"streaming", {streamed, "more"}, "4\r\nmore\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStream stream({});
    HttpReplyWriter writer(stream, http11);
    writer.begin(200);
    for (const std::string& bytes : c.writes) writer.write(bytes);
    writer.abandon();
    writer.write("after");
    const std::string wire = stream.written();
    if (c.wire_end.empty()) {
      EXPECT_EQ(wire, "");
    }
    // Every string ends with an empty one, which is why the held case has its own check above. The
    // message shows at most the last 40 bytes; without the size test the subtraction would wrap
    // round on a shorter wire.
    EXPECT_TRUE(wire.ends_with(c.wire_end)) << wire.substr(wire.size() > 40 ? wire.size() - 40 : 0);
    EXPECT_EQ(wire.find("0\r\n\r\n"), std::string::npos);
    EXPECT_EQ(wire.find("after"), std::string::npos);
    EXPECT_FALSE(writer.keep_alive());
  }
}

}  // namespace
}  // namespace silk::shell
