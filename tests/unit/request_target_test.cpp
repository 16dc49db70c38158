// Request-target parsing: the accepted forms, percent-decoding and the query split.
#include "shell/request_target.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace silk::shell {
namespace {

// One row gives a request target and the three results expected from parse_request_target; the
// tables go through expect_parsed, while refused targets must give an empty optional. The path is
// compared decoded, the query exactly as sent. has_query is needed because "/x?" and "/x" both
// have an empty query.
struct TargetCase {
  std::string_view target;
  std::string path;
  std::string raw_query;
  bool has_query;
};

// A failed ASSERT leaves only this helper, so the parsed value is never read when absent and the
// caller's loop goes on to its next case.
void expect_parsed(const TargetCase& c) {
  SCOPED_TRACE(c.target);
  const auto parsed = parse_request_target(c.target);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->path, c.path);
  EXPECT_EQ(parsed->raw_query, c.raw_query);
  EXPECT_EQ(parsed->has_query, c.has_query);
}

TEST(ParseRequestTarget, AcceptedForms) {
  // The scheme, in either case, and the host are dropped. A full URL without a path gives an empty
  // path rather than "/", and a "#" is kept as part of the path.
  const TargetCase cases[] = {
      {"*", "*", "", false},
      {"/", "/", "", false},
      {"/silkto", "/silkto", "", false},
      {"//tosilk//", "//tosilk//", "", false},
      {"//", "//", "", false},
      {"/a#frag", "/a#frag", "", false},
      {"http://example.com/silkto?x=1", "/silkto", "x=1", true},
      {"HTTP://example.com:9098//a/b", "//a/b", "", false},
      {"http:/silkto", "/silkto", "", false},
      {"http://example.com", "", "", false},
      {"http://example.com?x", "", "x", true},
      {"http://user@example.com/%41", "/A", "", false},
  };
  for (const auto& c : cases) expect_parsed(c);
}

TEST(ParseRequestTarget, RejectsTargetsWithoutARootedPath) {
  // "%2F" is refused because the leading slash must be there before decoding.
  for (std::string_view target : {"", "silkto", "silkto/x", "?x=1", "*x", ":/x", "1http://h/x",
                                  "http:silkto", "http:?x", "%2F"}) {
    SCOPED_TRACE(target);
    EXPECT_FALSE(parse_request_target(target).has_value());
  }
}

TEST(ParseRequestTarget, PercentDecodesThePath) {
  // Decoding is done once: "/a%2541" gives "/a%41", not "/aA". The query is split off first, so
  // the "%3F" in "/x%3Fy?z" ends up as a plain "?" in the path. A plus sign is not turned into a
  // space.
  const TargetCase cases[] = {
      {"/%74osilk", "/tosilk", "", false},
      {"/a%2Fb", "/a/b", "", false},
      {"/a%2fb", "/a/b", "", false},
      {"/x%3Fy?z", "/x?y", "z", true},
      {"/%C3%A9", "/\xC3\xA9", "", false},
      {"/%00%ff", std::string("/\0\xFF", 3), "", false},
      {"/a+b", "/a+b", "", false},
      {"/a%20b", "/a b", "", false},
      {"/a%2541", "/a%41", "", false},
      {"/q?%zz", "/q", "%zz", true},
  };
  for (const auto& c : cases) expect_parsed(c);
}

TEST(ParseRequestTarget, RejectsBadPercentEscapes) {
  // Each percent sign needs two hex digits after it. In "/%%41" the first one is followed by "%4",
  // so the whole target is refused instead of being passed on undecoded.
  for (std::string_view target : {"/a%zz", "/a%4", "/a%", "/a%g1", "/a%1g", "/%%41",
                                  "http://h/a%zz"}) {
    SCOPED_TRACE(target);
    EXPECT_FALSE(parse_request_target(target).has_value());
  }
}

TEST(ParseRequestTarget, SplitsAtTheFirstQuestionMark) {
  const TargetCase cases[] = {
      {"/x?", "/x", "", true},
      {"/x?a=1?b", "/x", "a=1?b", true},
      {"/x??", "/x", "?", true},
      {"/x?a=%zz+%C3", "/x", "a=%zz+%C3", true},
      {"/?", "/", "", true},
  };
  for (const auto& c : cases) expect_parsed(c);
}

}  // namespace
}  // namespace silk::shell
