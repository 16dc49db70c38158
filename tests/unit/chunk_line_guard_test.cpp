// The chunk framing follower and the header field count see bytes in
// whatever pieces the socket hands over: each verdict is the same however a
// request is cut.
#include "shell/chunk_line_guard.hpp"
#include "shell/header_cost.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace silk::shell {
namespace {

using Verdict = ChunkLineGuard::Verdict;

// The guard's verdict on `body` fed in pieces of `piece` bytes.
Verdict verdict_in_pieces(const std::string& body, std::size_t piece, std::size_t trailer_bytes = 1 << 20,
                          std::size_t trailer_fields = 100) {
  ChunkLineGuard guard(trailer_bytes, trailer_fields);
  // A piece of zero would never advance. The size need not divide the body, since substr cuts the
  // last piece short at its end.
  for (std::size_t at = 0; at < body.size(); at += piece) {
    // The first verdict other than fine is the result and nothing is fed after it, so a body may
    // be refused before its last piece.
    if (const Verdict verdict = guard.feed(std::string_view(body).substr(at, piece)); verdict != Verdict::fine) {
      return verdict;
    }
  }
  return Verdict::fine;
}

// A chunk size line of exactly this many bytes, not counting its CR LF: four for "5;x=" and the
// rest a chunk extension. Fewer than four would wrap the unsigned subtraction. The size 5 matches
// the "hello" sent as data.
std::string line_of(std::size_t bytes) { return "5;x=" + std::string(bytes - 4, 'e'); }

// The bounds are inclusive: a line of 4096 bytes passes and one of 4097 does not. Hex 1000
// announces 4096 bytes of data, which must not be measured as a line, and the endless line must be
// refused though no line feed ever comes.
TEST(ChunkLineGuard, MeasuresEachLineWhereverTheBytesAreCut) {
  const std::string data = "hello";
  struct Case {
    std::string name;
    std::string body;
    std::size_t trailer_bytes;
    std::size_t trailer_fields;
    Verdict verdict;
  };
  // A trailer's bytes are counted without their line feeds: "A: b\r\nC: d\r\n\r\n" is 11.
  const std::vector<Case> cases = {
      {"lines of 4 KiB", line_of(4096) + "\r\n" + data + "\r\n" + line_of(4096) + "\r\n" + data + "\r\n0\r\n\r\n",
       100, 1, Verdict::fine},
      {"a second line of 4 KiB and a byte",
       line_of(4096) + "\r\n" + data + "\r\n" + line_of(4097) + "\r\n" + data + "\r\n0\r\n\r\n", 100, 1,
       Verdict::line_too_long},
      {"data that looks like a long line", "1000\r\n" + std::string(4096, 'd') + "\r\n0\r\n\r\n", 100, 1,
       Verdict::fine},
      {"a line that never ends", "5;x=" + std::string(10000, 'e'), 100, 1, Verdict::line_too_long},
      {"a trailer within its bounds", "5\r\nhello\r\n0\r\nA: b\r\nC: d\r\n\r\n", 11, 2, Verdict::fine},
      {"a trailer of one field too many", "5\r\nhello\r\n0\r\nA: b\r\nC: d\r\n\r\n", 100, 1,
       Verdict::trailer_too_large},
      {"a trailer of one byte too many", "5\r\nhello\r\n0\r\nA: b\r\nC: d\r\n\r\n", 10, 2,
       Verdict::trailer_too_large},
      {"what follows the body is not looked at",
       "0\r\n\r\nPOST / HTTP/1.1\r\n" + std::string(10000, 'x'), 100, 1, Verdict::fine},
  };
  for (const Case& c : cases) {
    // Pieces of one byte part each CR from its LF, and the last size hands over the whole body at
    // once.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{4097}, c.body.size()}) {
      SCOPED_TRACE(c.name + ", pieces of " + std::to_string(piece));
      EXPECT_EQ(verdict_in_pieces(c.body, piece, c.trailer_bytes, c.trailer_fields), c.verdict);
    }
  }
}

TEST(HeaderFieldCount, CountsFieldsUpToTheEmptyLineWhereverTheBytesAreCut) {
  // Three fields: Host, A and C, whose value is empty. The request line is not one.
  const std::string block = "POST / HTTP/1.1\r\nHost: x\r\nA: b\r\nC:\r\n\r\n";
  const std::string after = "D: e\r\nF: g\r\n\r\n";
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, block.size()}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    HeaderFieldCount count;
    const std::string bytes = block + after;
    // Feeding goes on past the empty line. The block is 38 bytes, so pieces of 3 bring its last CR
    // LF together with the D of what follows, while a piece of 38 ends right on it. D and F must
    // stay uncounted both ways.
    for (std::size_t at = 0; at < bytes.size(); at += piece) count.feed(std::string_view(bytes).substr(at, piece));
    EXPECT_TRUE(count.complete());
    EXPECT_EQ(count.fields(), 3u);
  }
}

}  // namespace
}  // namespace silk::shell
