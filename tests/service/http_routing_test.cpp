// Which requests reach the conversion routes, which get 404 or a
// trailing-slash redirect, and what those answers look like on the wire.
#include "service_fixture.hpp"

#include <regex>

namespace silk::testing {
namespace {

using HttpRouting = ServiceFixture;

// The common form of a message from a conversion route: even a message about a fault comes with
// status 200, so the body has to tell them apart.
void expect_dated_message_reply(const HttpResponse& response, std::string_view body) {
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.header("content-type"), plain_text);
  // Content-Length counts bytes, as size() does, so a message in Chinese is longer here than its
  // number of characters.
  EXPECT_EQ(response.header("content-length"), std::to_string(body.size()));
  EXPECT_TRUE(is_http_date(response.header("date"))) << response.header("date");
  EXPECT_EQ(response.body, body);
}

TEST_F(HttpRouting, ConversionRoutesAreReachedByTheirDecodedPath) {
  start_service();
  struct Case {
    std::string target;
    std::string logged_path;
  };
  // %74 is the letter t, so the third target decodes to /silkto. A query, even an empty one, and
  // the scheme and host of an absolute target play no part in the choice of route, and the log
  // shows the path without them.
  const std::vector<Case> cases = {
      {"/silkto", "/silkto"},
      {"/tosilk", "/tosilk"},
      {"/silk%74o", "/silkto"},
      {"/silkto?x=1", "/silkto"},
      {"/tosilk?", "/tosilk"},
      {"http://localhost:9098/silkto", "/silkto"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // Taken anew for each case, so that only the output of this request is matched.
    const std::size_t mark = service().output().size();
    const Answer answer = ask("POST", c.target, unsupported_type_body());
    expect_dated_message_reply(answer.response, unsupported_type);
    EXPECT_EQ(answer.after, "");
    const std::string printed = output_with_log_lines(mark, 1);
    // regex_match must cover the whole text, so an extra line fails as surely as a missing one.
    EXPECT_TRUE(std::regex_match(
        printed, std::regex(served_request_output_pattern("127.0.0.1", c.logged_path))))
        << printed;
  }
}

TEST_F(HttpRouting, UnroutedRequestsGetNotFoundWithoutTouchingTheRoutes) {
  start_service();
  // One mark serves the whole table: a line printed by any case would still be there in the check
  // at the end.
  const std::size_t mark = service().output().size();
  struct Case {
    std::string method;
    std::string target;
  };
  // Method and path must match exactly, including upper and lower case. A doubled slash in front
  // is not cleaned up when the path does not end in one, and the bare "/" is not redirected
  // although it is a slash.
  const std::vector<Case> cases = {
      {"GET", "/silkto"},   {"HEAD", "/silkto"},    {"OPTIONS", "/silkto"}, {"PUT", "/tosilk"},
      {"POST", "/SILKTO"},  {"POST", "/silkto/x"},  {"POST", "/"},          {"POST", "//silkto"},
      {"post", "/silkto"},  {"GET", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    // The body is one that a conversion route would answer, so a 404 can only come from the method
    // or the path.
    const Answer answer = ask(c.method, c.target, unsupported_type_body());
    const HttpResponse& response = answer.response;
    EXPECT_EQ(response.status, 404);
    // A known path with the wrong method is treated like an unknown path: 404 and no list of
    // allowed methods, rather than 405.
    EXPECT_FALSE(response.has("allow"));
    EXPECT_FALSE(response.has("location"));
    EXPECT_EQ(response.header("content-type"), plain_text);
    // The length of "Not Found". HEAD states it too, although its body is left out.
    EXPECT_EQ(response.header("content-length"), "9");
    EXPECT_TRUE(is_http_date(response.header("date")));
    EXPECT_EQ(response.body, c.method == "HEAD" ? "" : "Not Found");
    EXPECT_EQ(answer.after, "");
  }
  // Nothing printed for any of them: no request log line, no credit line.
  EXPECT_TRUE(std::regex_match(output_through_served_request(mark),
                               std::regex(served_request_output_pattern())));
}

TEST_F(HttpRouting, PathsEndingInASlashAreRedirectedToTheirCleanForm) {
  start_service();
  const std::size_t mark = service().output().size();
  struct Case {
    std::string method;
    std::string target;
    int status;
    std::string location;
    std::string content_type;  // "" for none
    std::string body;
  };
  const std::string html = "text/html; charset=utf-8";
  // POST and PUT get 307, which has the client repeat the method and body; the rest, including
  // DELETE and lower-case post, get 301. Cleaning merges slashes and resolves dot segments but
  // keeps escapes and the query: //tosilk//?x=1 becomes /tosilk?x=1. Whether the clean path has a
  // route is not considered, as /a%20b shows. In the page for GET the query is escaped for HTML,
  // while the Location header carries it as it came.
  const std::vector<Case> cases = {
      {"POST", "/silkto/", 307, "/silkto", "", ""},
      {"POST", "//tosilk//?x=1", 307, "/tosilk?x=1", "", ""},
      {"PUT", "/silkto/", 307, "/silkto", "", ""},
      {"DELETE", "/silkto/", 301, "/silkto", "", ""},
      {"post", "/silkto/", 301, "/silkto", "", ""},
      {"GET", "/tosilk/", 301, "/tosilk", html, "<a href=\"/tosilk\">Moved Permanently</a>.\n"},
      {"HEAD", "/tosilk/", 301, "/tosilk", html, ""},
      {"GET", "/a%20b/", 301, "/a%20b", html, "<a href=\"/a%20b\">Moved Permanently</a>.\n"},
      {"GET", "/x/?q=<\">", 301, "/x?q=<\">",
       html, "<a href=\"/x?q=&lt;&#34;&gt;\">Moved Permanently</a>.\n"},
      {"GET", "/a/./b/../c/", 301, "/a/c", html, "<a href=\"/a/c\">Moved Permanently</a>.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    const std::string body = c.method == "GET" || c.method == "HEAD" ? "" : unsupported_type_body();
    const Answer answer = ask(c.method, c.target, body);
    const HttpResponse& response = answer.response;
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.header("location"), c.location);
    // Looks at presence on its own, since an empty value in the table stands for a header that is
    // not sent at all.
    EXPECT_EQ(response.has("content-type"), !c.content_type.empty());
    EXPECT_EQ(response.header("content-type"), c.content_type);
    EXPECT_TRUE(is_http_date(response.header("date")));
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(answer.after, "");
    if (c.method == "HEAD") {
      // A HEAD answer must not state a length the GET would not have.
      EXPECT_FALSE(response.has("content-length"));
    } else {
      // A redirect without a page still states a length of 0, so the client knows the answer is
      // complete.
      EXPECT_EQ(response.header("content-length"), std::to_string(c.body.size()));
    }
  }
  EXPECT_TRUE(std::regex_match(output_through_served_request(mark),
                               std::regex(served_request_output_pattern())));
}

TEST_F(HttpRouting, RepeatingARedirectedPostAtItsLocationIsServed) {
  start_service();
  HttpConnection connection;
  const HttpResponse redirect = connection.request("POST", "/silkto/?v=2", unsupported_type_body());
  // These two stop the test on failure, because the next request is sent to the location found
  // here.
  ASSERT_EQ(redirect.status, 307);
  ASSERT_EQ(redirect.header("location"), "/silkto?v=2");

  // Sent on the same connection with the same method and body, as a client following a 307 would
  // do. The query v=2 comes along and does not disturb the route.
  const HttpResponse served =
      connection.request("POST", redirect.header("location"), unsupported_type_body());
  expect_dated_message_reply(served, unsupported_type);
}

TEST_F(HttpRouting, OptionsStarIsAnsweredEmptyWithoutALogLine) {
  start_service();
  const std::size_t mark = service().output().size();
  // The target * means the server as a whole and is no path, so the route lookup that gives
  // OPTIONS /silkto its 404 does not apply.
  const Answer answer = ask("OPTIONS", "*");
  EXPECT_EQ(answer.response.status, 200);
  EXPECT_EQ(answer.response.header("content-length"), "0");
  EXPECT_FALSE(answer.response.has("content-type"));
  EXPECT_TRUE(is_http_date(answer.response.header("date")));
  EXPECT_EQ(answer.response.body, "");
  EXPECT_EQ(answer.after, "");
  // The output since the mark must match that of one served request and nothing more, so a line
  // printed for OPTIONS would break the match.
  EXPECT_TRUE(std::regex_match(output_through_served_request(mark),
                               std::regex(served_request_output_pattern())));
}

}  // namespace
}  // namespace silk::testing
