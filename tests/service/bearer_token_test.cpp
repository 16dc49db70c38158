// The optional token: with SILKBRIDGE_TOKEN_FILE set, a request without
// "Authorization: Bearer <secret>" is answered 401 before its body is read
// and runs no job, on every path; the secret never reaches the output; the
// admin listener is unaffected and counts the refusals. A token file that
// cannot serve is a start-up error.
#include "service_fixture.hpp"

#include <cstdlib>

namespace silk::testing {
namespace {

constexpr std::string_view secret = "s3cr3t-Token_0123456789";

class BearerToken : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    service_environment_.unset("SILKBRIDGE_ADMIN_LISTEN");
    write_file(token_file_, std::string(secret) + "\n");  // as `echo` writes it
    service_environment_.set("SILKBRIDGE_TOKEN_FILE", token_file_.string());
    // The decoder leaves a mark: a job ran.
    decoder_yields("decoded pcm", "printf ran > '" + (root_ / "job-ran").string() + "'");
    install_tool("encoder", "exit 1");
    install_tool("ffmpeg", "exit 1");
  }

  bool job_ran() const { return std::filesystem::exists(root_ / "job-ran"); }

  static Headers bearer(std::string_view token) { return {{"Authorization", "Bearer " + std::string(token)}}; }

  std::filesystem::path token_file_ = root_ / "token";
};

TEST_F(BearerToken, OnlyTheSecretIsAdmitted) {
  struct Case {
    std::string name;
    Headers headers;
    bool admitted;
  };
  const std::string s(secret);
  const Case cases[] = {
      {"no header", {}, false},
      {"another token", bearer("guess"), false},
      {"the secret cut short", bearer(s.substr(0, s.size() - 1)), false},
      {"the secret and more", bearer(s + "x"), false},
      {"the secret with one byte changed", bearer(s.substr(0, 5) + "X" + s.substr(6)), false},
      {"another scheme", {{"Authorization", "Basic " + s}}, false},
      {"the secret alone", {{"Authorization", s}}, false},
      {"no token", {{"Authorization", "Bearer"}}, false},
      {"the secret", bearer(s), true},
      {"the scheme in lower case", {{"Authorization", "bearer " + s}}, true},
  };
  start_service();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t mark = service().output().size();
    const Answer answer = ask("POST", "/silkto", pcm_request_body(), c.headers);
    if (c.admitted) {
      EXPECT_EQ(answer.response.status, 200);
      EXPECT_EQ(answer.response.body, base64("decoded pcm"));
      EXPECT_TRUE(job_ran());
      std::filesystem::remove(root_ / "job-ran");
      continue;
    }
    EXPECT_EQ(answer.response.status, 401);
    EXPECT_EQ(answer.response.header("www-authenticate"), "Bearer");
    EXPECT_EQ(answer.response.body, "Unauthorized");
    EXPECT_EQ(answer.response.header("content-type"), plain_text);
    EXPECT_FALSE(job_ran());
    // One request log line and nothing else: no credit line, as no handler ran.
    const std::string printed = output_with_log_lines(mark, 1);
    EXPECT_TRUE(std::regex_match(printed, std::regex("\x1b\\[36m\\[INFO\\]\x1b\\[0m \\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2} 401 " +
                                                     std::string(latency_pattern) + " 127.0.0.1 POST /silkto\n")))
        << printed;
  }
  EXPECT_EQ(service().output().find(secret), std::string::npos);
}

TEST_F(BearerToken, EveryPathAndMethodIsRefusedAndTheAdminListenerIsNot) {
  start_service();
  struct Case {
    std::string method, target;
  };
  for (const Case& c : {Case{"GET", "/nowhere"}, Case{"POST", "/tosilk/"}, Case{"HEAD", "/silkto"},
                        Case{"OPTIONS", "*"}}) {
    SCOPED_TRACE(c.method + " " + c.target);
    const Answer answer = ask(c.method, c.target);
    EXPECT_EQ(answer.response.status, 401);
    EXPECT_EQ(answer.response.header("www-authenticate"), "Bearer");
  }
  // A known path with the token but no route is still 404, as without a token.
  EXPECT_EQ(ask("GET", "/nowhere", "", bearer(secret)).response.status, 404);

  HttpConnection admin("127.0.0.1", admin_port);
  EXPECT_EQ(admin.request("GET", "/livez").status, 200);
  EXPECT_EQ(admin.request("GET", "/readyz").status, 200);
  const std::string metrics = admin.request("GET", "/metrics").body;
  EXPECT_NE(metrics.find("silkbridge_http_requests_total{route=\"other\",code=\"401\"} 3\n"), std::string::npos)
      << metrics;
  EXPECT_NE(metrics.find("silkbridge_http_requests_total{route=\"/silkto\",code=\"401\"} 1\n"), std::string::npos);
}

TEST_F(BearerToken, TheBodyOfARefusedRequestIsNeverWaitedFor) {
  start_service();
  // Announces 10 MB and sends none of it: the answer comes at once, and the
  // connection closes after it.
  HttpConnection waiting;
  waiting.send("POST /silkto HTTP/1.1\r\nHost: x\r\nContent-Length: 10000000\r\n\r\n");
  ASSERT_TRUE(readable_within(waiting, 3s));
  const HttpResponse refused = waiting.read_response();
  EXPECT_EQ(refused.status, 401);
  EXPECT_TRUE(waiting.read_until_closed().empty());

  // Nor is a 100 Continue sent to a client that waits for one.
  HttpConnection expecting;
  expecting.send("POST /silkto HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
  ASSERT_TRUE(readable_within(expecting, 3s));
  EXPECT_EQ(expecting.read_response().status, 401);

  // Without a body the connection stays open for the next request.
  HttpConnection kept;
  EXPECT_EQ(kept.request("GET", "/silkto").status, 401);
  const HttpResponse next = kept.request("POST", "/silkto", pcm_request_body(), bearer(secret));
  EXPECT_EQ(next.status, 200);
  EXPECT_EQ(next.body, base64("decoded pcm"));
}

TEST_F(BearerToken, ATokenFileThatCannotServeIsAStartUpError) {
  struct Case {
    std::string name;
    std::optional<std::string> content;  // none: no such file
    std::string error;
  };
  const std::string expected = "silkbridge: SILKBRIDGE_TOKEN_FILE=\"" + token_file_.string() +
                               "\": expected a readable file holding a token of 1 to 4096 visible ASCII characters";
  const Case cases[] = {
      {"missing", std::nullopt, expected + " (cannot read it: no such file or directory)\n"},
      {"empty", "\n", expected + " (it holds none)\n"},
      {"a space inside", std::string(secret) + " " + std::string(secret), expected + " (it holds other characters)\n"},
      {"too long", std::string(4097, 'k') + "\n", expected + " (it holds a longer one)\n"},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(token_file_);
    if (c.content) write_file(token_file_, *c.content);
    ServiceProcess& process = launch(root_ / ("run" + std::to_string(++run)));
    EXPECT_EQ(process.wait_for_exit(10s), 1);
    const std::string output = process.output();
    EXPECT_NE(output.find(c.error), std::string::npos) << output;
    EXPECT_EQ(output.find(secret), std::string::npos) << output;
    EXPECT_EQ(output.find("Now listening"), std::string::npos) << output;
  }
}

// The longest secret, saved as an editor saves it (with its line end),
// serves: the line end is not counted.
TEST_F(BearerToken, TheLongestSecretSavedWithItsLineEndServes) {
  const std::string longest(4096, 'k');
  write_file(token_file_, longest + "\n");
  ServiceProcess& process = launch(work_);
  ASSERT_TRUE(process.wait_until_listening()) << process.output();  // a refusal ends the start at once
  ASSERT_TRUE(process.wait_for_output(std::string(startup_notice))) << process.output();
  EXPECT_EQ(ask("POST", "/silkto", pcm_request_body(), bearer(longest)).response.status, 200);
  EXPECT_EQ(ask("POST", "/silkto", pcm_request_body(), bearer(longest.substr(1))).response.status, 401);
}

TEST_F(BearerToken, UnsetOrEmptyChangesNothing) {
  service_environment_.set("SILKBRIDGE_TOKEN_FILE", "");
  start_service();
  const Answer answer = ask("POST", "/silkto", pcm_request_body());
  EXPECT_EQ(answer.response.status, 200);
  EXPECT_FALSE(answer.response.has("www-authenticate"));
  EXPECT_EQ(ask("GET", "/nowhere").response.status, 404);
}

}  // namespace
}  // namespace silk::testing
