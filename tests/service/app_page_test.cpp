// The page at /v1/app as the service serves it: every file it loads, with its
// type and a policy that keeps it to its own origin; open without a token,
// which still guards everything else; off with SILKBRIDGE_APP=0, which
// leaves its paths to the 404 of any unknown path. What the page does in a
// browser is tested by tests/browser.
#include "service_fixture.hpp"

#include <cstdlib>
#include <regex>
#include <set>

namespace silk::testing {
namespace {

constexpr std::string_view policy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "media-src 'self' blob:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

class AppPage : public ServiceFixture {
 protected:
  static HttpResponse get(const std::string& target, Headers headers = {}) {
    return ask("GET", target, "", std::move(headers)).response;
  }
};

// The files a page or script names relative to itself: "app/x" in the
// page, "./x.js" in a module; as paths under /v1/app.
std::set<std::string> referenced_files(const std::string& text) {
  static const std::regex reference(R"re((?:src|href)="app/([^"]+)"|from '\./([^']+)')re");
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), reference); it != std::sregex_iterator(); ++it) {
    found.insert("/v1/app/" + ((*it)[1].matched ? (*it)[1].str() : (*it)[2].str()));
  }
  return found;
}

TEST_F(AppPage, EveryFileThePageLoadsIsServedWithItsTypeAndAPolicyOfItsOwnOrigin) {
  start_service();
  const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"}, {".svg", "image/svg+xml"}, {".json", "application/json"}};
  // From the page, through every script it loads, to each file named.
  std::set<std::string> to_visit = {"/v1/app", "/v1/app/settings.json"};
  std::set<std::string> visited;
  while (!to_visit.empty()) {
    const std::string path = *to_visit.begin();
    to_visit.erase(to_visit.begin());
    visited.insert(path);
    SCOPED_TRACE(path);
    const HttpResponse answer = get(path);
    ASSERT_EQ(answer.status, 200);
    const std::string extension = path == "/v1/app" ? ".html" : path.substr(path.rfind('.'));
    EXPECT_EQ(answer.header("content-type"), types.at(extension));
    EXPECT_EQ(answer.header("content-security-policy"), policy);
    EXPECT_EQ(answer.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(answer.header("referrer-policy"), "no-referrer");
    EXPECT_FALSE(answer.body.empty());
    // Nothing from another origin, in any file (an SVG's namespace is a name, not a link).
    const std::string text = std::regex_replace(answer.body, std::regex(R"(xmlns="http://www.w3.org/2000/svg")"), "");
    EXPECT_EQ(text.find("http://"), std::string::npos);
    EXPECT_EQ(text.find("https://"), std::string::npos);
    for (const std::string& named : referenced_files(answer.body)) {
      if (!visited.contains(named)) to_visit.insert(named);
    }
  }
  EXPECT_TRUE(visited.contains("/v1/app/app.js")) << "the page loads no script";
  EXPECT_EQ(get("/v1/app/settings.json").body, "{\"token_required\":false}\n");
}

TEST_F(AppPage, OtherPathsKeepTheirAnswers) {
  start_service();
  // Outside /v1/ an unknown path is the plain "Not Found"; under it, a
  // problem with its code, as for any /v1/ path without a route.
  struct Case {
    std::string method, target;
    int status;
    std::string code;  // of the problem; empty: the plain answer
  };
  const Case cases[] = {
      {"GET", "/", 404, ""},
      {"GET", "/v1/app/missing.js", 404, "not_found"},
      {"POST", "/v1/app", 405, "method_not_allowed"},
      {"GET", "/v1/App", 404, "not_found"},
      {"GET", "/v1/app/", 301, ""},
      {"GET", "/v1", 404, ""},
      {"HEAD", "/v1/app", 405, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    const HttpResponse answer = ask(c.method, c.target).response;
    EXPECT_EQ(answer.status, c.status);
    EXPECT_FALSE(answer.has("content-security-policy"));
    if (c.status == 301) {
      EXPECT_EQ(answer.header("location"), "/v1/app");
    }
    if (c.method == "HEAD") continue;
    if (c.code.empty() && c.status == 404) {
      EXPECT_EQ(answer.body, "Not Found");
    } else if (!c.code.empty()) {
      EXPECT_EQ(answer.header("content-type"), "application/problem+json");
      EXPECT_NE(answer.body.find("\"code\":\"" + c.code + "\""), std::string::npos) << answer.body;
    }
  }
}

TEST_F(AppPage, WithATokenThePageOpensAndEverythingElseStillAsksForIt) {
  write_file(root_ / "token", "page-token\n");
  service_environment_.set("SILKBRIDGE_TOKEN_FILE", (root_ / "token").string());
  start_service();
  EXPECT_EQ(get("/v1/app").status, 200);
  EXPECT_EQ(get("/v1/app/app.js").status, 200);
  EXPECT_EQ(get("/v1/app/settings.json").body, "{\"token_required\":true}\n");
  struct Case {
    std::string method, target;
  };
  for (const Case& c : {Case{"POST", "/v1/app"}, Case{"GET", "/v1/app/missing.js"}, Case{"POST", "/silkto"},
                        Case{"GET", "/"}}) {
    SCOPED_TRACE(c.method + " " + c.target);
    const HttpResponse answer = ask(c.method, c.target).response;
    EXPECT_EQ(answer.status, 401);
    EXPECT_EQ(answer.header("www-authenticate"), "Bearer");
  }
}

TEST_F(AppPage, SilkbridgeAppTurnsThePageOnOrOffAndRefusesAnythingElse) {
  struct Case {
    std::string value;
    int status;  // of GET /v1/app; 0: the service does not start
  };
  const Case cases[] = {{"1", 200}, {"", 200}, {"0", 404}, {"yes", 0}, {"01", 0}, {"off", 0}};
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("SILKBRIDGE_APP=" + c.value);
    service_environment_.set("SILKBRIDGE_APP", c.value);
    ServiceProcess& process = launch(root_ / ("run" + std::to_string(++run)));
    if (c.status == 0) {
      EXPECT_EQ(process.wait_for_exit(10s), 1);
      EXPECT_NE(process.output().find("SILKBRIDGE_APP=\"" + c.value + "\": expected 0"), std::string::npos)
          << process.output();
      continue;
    }
    ASSERT_TRUE(process.wait_until_listening()) << process.output();
    const HttpResponse answer = get("/v1/app");
    EXPECT_EQ(answer.status, c.status);
    if (c.status == 404) {
      // Turned off, the page's paths are /v1/ paths without a route.
      EXPECT_EQ(answer.header("content-type"), "application/problem+json");
      EXPECT_NE(answer.body.find("\"code\":\"not_found\""), std::string::npos) << answer.body;
      EXPECT_FALSE(answer.has("content-security-policy"));
      EXPECT_EQ(get("/v1/app/app.js").status, 404);
    }
    process.signal(SIGTERM);
    EXPECT_EQ(process.wait_for_exit(10s), 0);
  }
}

}  // namespace
}  // namespace silk::testing
