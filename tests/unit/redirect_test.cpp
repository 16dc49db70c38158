// The trailing-slash redirect: when it applies, its Location and its note.
#include "shell/redirect.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace silk::shell {
namespace {

// Three functions share the redirect: one decides from the path whether it applies, one builds the
// Location from the decoded path and the raw query, and one writes the HTML note around that
// location. "/" ends in a slash too but is left out, since its location would be "/" again; "//"
// qualifies and leads to "/".
TEST(NeedsTrailingSlashRedirect, OnlyForLongerPathsEndingInSlash) {
  EXPECT_TRUE(needs_trailing_slash_redirect("/silkto/"));
  EXPECT_TRUE(needs_trailing_slash_redirect("//"));
  EXPECT_FALSE(needs_trailing_slash_redirect("/"));
  EXPECT_FALSE(needs_trailing_slash_redirect(""));
  EXPECT_FALSE(needs_trailing_slash_redirect("/silkto"));
  EXPECT_FALSE(needs_trailing_slash_redirect("/a/b"));
}

// The path is an owning string because one case holds a zero byte. The separate flag tells an
// empty query ("/x?") from none ("/x").
struct LocationCase {
  std::string decoded_path;
  std::string_view raw_query;
  bool has_query;
  std::string_view location;
};

void expect_locations(std::initializer_list<LocationCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decoded_path + " ? " + std::string(c.raw_query));
    EXPECT_EQ(redirect_location(c.decoded_path, c.raw_query, c.has_query), c.location);
  }
}

TEST(RedirectLocation, DropsSlashesAtBothEnds) {
  expect_locations({
      {"/silkto/", "", false, "/silkto"},
      {"//silkto//", "", false, "/silkto"},
      {"//", "", false, "/"},
      {"///", "", false, "/"},
      {"/a/b/", "", false, "/a/b"},
  });
}

TEST(RedirectLocation, CleansDotSegmentsAndRepeatedSlashes) {
  // A ".." at the root is dropped: "/a/b/../../../c/" climbs three levels from a depth of two and
  // still gives "/c". Only "." and ".." are special; "..." and "..a" are ordinary names.
  expect_locations({
      {"/a/../b/", "", false, "/b"},
      {"/a/./b//c/", "", false, "/a/b/c"},
      {"/../x/", "", false, "/x"},
      {"/a/b/../../../c/", "", false, "/c"},
      {"/a/../", "", false, "/"},
      {"/./", "", false, "/"},
      {"/.../x/", "", false, "/.../x"},
      {"/..a/b./", "", false, "/..a/b."},
  });
}

TEST(RedirectLocation, EscapesThePathForAUrl) {
  // The path arrives decoded, so a percent sign in it is literal: "/%2E%2E/" becomes "/%252E%252E"
  // and is not cleaned as "..". A decoded "?" or "#" must be escaped, or it would start a query or
  // fragment. The explicit length 6 keeps the zero byte and what follows it.
  expect_locations({
      {"/\xC3\xA9/", "", false, "/%C3%A9"},
      {"/a b/", "", false, "/a%20b"},
      {"/a?b/", "", false, "/a%3Fb"},
      {"/100%/", "", false, "/100%25"},
      {"/a#b/", "", false, "/a%23b"},
      {"/\"'<>/", "", false, "/%22%27%3C%3E"},
      {std::string("/a\0\x7F\x1F/", 6), "", false, "/a%00%7F%1F"},
      {"/AZaz09-_.~$&+,:;=@/", "", false, "/AZaz09-_.~$&+,:;=@"},
      {"/%2E%2E/", "", false, "/%252E%252E"},
      {"/a\\b/", "", false, "/a%5Cb"},
  });
}

TEST(RedirectLocation, KeepsTheQueryVerbatimButAscii) {
  // Path cleaning stops at the query, so "a/./b" survives there. Existing escapes and spaces stay
  // as they are, and only bytes outside ASCII are escaped.
  expect_locations({
      {"//tosilk//", "x=1", true, "/tosilk?x=1"},
      {"/x/", "", true, "/x?"},
      {"/x/", "", false, "/x"},
      {"/x/", "a=%20b&c=d e/../f", true, "/x?a=%20b&c=d e/../f"},
      {"/x/", "q=\xC3\xA9", true, "/x?q=%C3%A9"},
      {"/a/../b/", "a/./b", true, "/b?a/./b"},
  });
}

TEST(RedirectNote, EscapesTheLocationForHtml) {
  EXPECT_EQ(redirect_note("/silkto"), "<a href=\"/silkto\">Moved Permanently</a>.\n");
  EXPECT_EQ(redirect_note("/x?a=1&b=\"<'>\""),
            "<a href=\"/x?a=1&amp;b=&#34;&lt;&#39;&gt;&#34;\">Moved Permanently</a>.\n");
}

}  // namespace
}  // namespace silk::shell
