// The request log lines the running service writes for real connections:
// who the client was, which path was asked for, and the colour codes that
// go into the output file too.
#include "testkit/http_client.hpp"
#include "testkit/latency_pattern.hpp"
#include "testkit/service_process.hpp"
#include "testkit/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace silk::testing {
namespace {

// The conversion routes give this answer to type "x" without running a tool, so the tests here
// need no decoder, encoder or ffmpeg in the working directory.
constexpr const char* unsupported_type_reply = "音乐格式不支持!";

// The service's IPv6 loopback exists only where the kernel has IPv6.
bool has_ipv6_loopback() {
  std::ifstream interfaces("/proc/net/if_inet6");
  std::string line;
  while (std::getline(interfaces, line)) {
    // `rfind` with position 0 can match only at the start of the line, so this is a prefix test
    // for ::1 written as 32 hex digits. If the file cannot be opened, the loop never runs and the
    // answer is false.
    if (line.rfind("00000000000000000000000000000001", 0) == 0) return true;
  }
  return false;
}

struct LoggedRequest {
  std::string client;
  std::string path;
};

// The request log lines in the output, in order. Each must be a whole
// coloured entry.
std::vector<LoggedRequest> logged_requests(const std::string& output) {
  // Group 1 is the latency, 2 the client and 3 the path; the numbering holds only while
  // `latency_pattern` has no capturing group of its own.
  static const std::regex request_line(
      "\x1b\\[36m\\[INFO\\]\x1b\\[0m \\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2} 200 (" + std::string(latency_pattern) +
      ") (\\S+) POST (\\S*)");
  std::vector<LoggedRequest> found;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch match;
    // The whole line has to match, so other output is skipped. A damaged entry is skipped too and
    // shows up as a missing request in the caller's count.
    if (!std::regex_match(line, match, request_line)) continue;
    const std::string latency = match[1];
    // `size()` counts bytes and the micro sign takes two in UTF-8, so one is taken off: "12µs" is
    // 5 bytes but counts as 4, the least width accepted.
    const auto micro_signs = latency.find("\xC2\xB5") == std::string::npos ? 0u : 1u;
    EXPECT_GE(latency.size() - micro_signs, 4u) << "latency not padded: " << line;
    found.push_back({match[2], match[3]});
  }
  return found;
}

// Member order matters: `workdir` is built from `dir`, and `service`, declared last, is destroyed
// before the directory it runs in.
struct RequestLogTest : ::testing::Test {
  TempDir dir;
  std::filesystem::path workdir = dir / "work";
  std::unique_ptr<ServiceProcess> service;

  void SetUp() override {
    std::filesystem::create_directory(workdir);
    service = std::make_unique<ServiceProcess>(workdir);
    ASSERT_TRUE(service->wait_until_listening()) << service->output();
  }

  // Polls because a line may reach the output later than the client gets its reply. After 10
  // seconds it returns what it has, so callers must check the size themselves.
  std::vector<LoggedRequest> wait_for_logged(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<LoggedRequest> found = logged_requests(service->output());
    while (found.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      found = logged_requests(service->output());
    }
    return found;
  }
};

struct ClientCase {
  const char* label;
  std::string host;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  LoggedRequest logged;
};

TEST_F(RequestLogTest, LogsThePeerAddressAndTheDecodedPathWithoutQuery) {
  std::vector<ClientCase> cases = {
      {"IPv4 loopback", "127.0.0.1", "/silkto", {}, {"127.0.0.1", "/silkto"}},
      {"query left out", "127.0.0.1", "/silkto?type=mp3&x=%41", {}, {"127.0.0.1", "/silkto"}},
      {"percent-encoded path", "127.0.0.1", "/silk%74o", {}, {"127.0.0.1", "/silkto"}},
      {"forwarding header ignored", "127.0.0.1", "/tosilk",
       {{"X-Forwarded-For", "203.0.113.9"}, {"X-Real-IP", "203.0.113.10"}},
       {"127.0.0.1", "/tosilk"}},
  };
  if (has_ipv6_loopback()) {
    cases.push_back({"IPv6 loopback", "::1", "/tosilk", {}, {"::1", "/tosilk"}});
  } else {
    std::fprintf(stderr, "no IPv6 loopback here: the IPv6 case is left out\n");
  }

  for (const ClientCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Each request is answered before the next connection opens, which lets the log lines be
    // compared with the cases by index.
    HttpConnection connection(c.host);
    const HttpResponse response =
        connection.request("POST", c.target, conversion_body("x", base64("data")), c.headers);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, unsupported_type_reply);
  }

  const std::vector<LoggedRequest> logged = wait_for_logged(cases.size());
  // Colour codes even though the output is a file, not a terminal.
  EXPECT_NE(service->output().find("\x1b[36m[INFO]\x1b[0m "), std::string::npos);
  // Stops the test on a missing or surplus line, before the loop indexes `logged`.
  ASSERT_EQ(logged.size(), cases.size()) << service->output();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    EXPECT_EQ(logged[i].client, cases[i].logged.client);
    EXPECT_EQ(logged[i].path, cases[i].logged.path);
  }
}

}  // namespace
}  // namespace silk::testing
