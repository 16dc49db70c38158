// The real service started in a scratch working directory, for the HTTP and
// lifecycle suites: fake tools, plain request helpers, and a watchdog that
// kills the service when a test hangs so that blocked reads end.
#pragma once

#include "testkit/http_client.hpp"
#include "testkit/latency_pattern.hpp"
#include "testkit/private_network.hpp"
#include "testkit/service_environment.hpp"
#include "testkit/service_process.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/text_count.hpp"
#include "testkit/watchdog.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <boost/asio/read.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <poll.h>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace silk::testing {

using namespace std::chrono_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view startup_notice =
    "Now listening on: http://localhost:9098\nApplication started. Press CTRL+C to shut down.\n";
inline constexpr std::string_view credit_text = "作者Tavik 博客example.com 欢迎关注！\n";
inline constexpr std::string_view info_tag = "\x1b[36m[INFO]\x1b[0m";
inline constexpr std::string_view plain_text = "text/plain; charset=utf-8";
inline constexpr std::string_view unsupported_type = "音乐格式不支持!";
inline constexpr std::string_view bad_request = "参数错误!";

// A body every conversion route answers without running a tool.
inline std::string unsupported_type_body() { return conversion_body("x", ""); }

// "METHOD TARGET VERSION" with a Host, the given headers and, when there is
// a body or the method is POST, its Content-Length.
inline std::string raw_request(const std::string& method, const std::string& target,
                               const std::string& body = "", const Headers& headers = {},
                               const std::string& version = "HTTP/1.1") {
  std::string raw = fmt::format("{} {} {}\r\nHost: localhost:9098\r\n", method, target, version);
  for (const auto& [name, value] : headers) raw += fmt::format("{}: {}\r\n", name, value);
  if (!body.empty() || method == "POST") raw += fmt::format("Content-Length: {}\r\n", body.size());
  return raw + "\r\n" + body;
}

// One answer on a connection the service closes after it, and every byte
// that came after the answer (there should be none).
struct Answer {
  HttpResponse response;
  std::string after;
};

inline bool is_http_date(const std::string& text) {
  static const std::regex date(R"([A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2}:\d{2} GMT)");
  return std::regex_match(text, date);
}

// Exactly `size` bytes from the connection's socket; only before any
// read_response() on it, which may buffer more than it parses.
inline std::string read_exactly(HttpConnection& connection, std::size_t size) {
  std::string bytes(size, '\0');
  boost::asio::read(connection.socket(), boost::asio::buffer(bytes.data(), bytes.size()));
  return bytes;
}

// Whether the service sent something (or closed the connection) within
// `limit`; only before any read_response() on it.
inline bool readable_within(HttpConnection& connection, std::chrono::milliseconds limit) {
  pollfd waiting{connection.socket().native_handle(), POLLIN, 0};
  return ::poll(&waiting, 1, static_cast<int>(limit.count())) > 0;
}

// Waits until the connection has something to read (or was closed) and
// then tells whether the service closed it.
inline bool closes_within(HttpConnection& connection, std::chrono::milliseconds limit) {
  return readable_within(connection, limit) && connection.peer_closed();
}

class ServiceFixture : public ::testing::Test {
 protected:
  // A test still running after this is stuck: its services are killed.
  // Generous, as a loaded machine may slow a test down many times over; the
  // test runner's own limit (300 s) comes later.
  static constexpr auto test_limit = std::chrono::seconds(240);

  void SetUp() override {
    std::filesystem::create_directory(work_);
    watchdog_.emplace(test_limit, [this] {
      std::lock_guard lock(services_mutex_);
      for (const auto& process : services_) process->signal(SIGKILL);
    });
  }

  void TearDown() override { watchdog_.reset(); }

  // A test that waits for a time-out fails a few seconds after it should
  // have seen it, rather than at the general limit: `limit` from now.
  void set_deadline(std::chrono::milliseconds limit) {
    watchdog_.emplace(limit, [this] {
      std::lock_guard lock(services_mutex_);
      for (const auto& process : services_) process->signal(SIGKILL);
    });
  }

  // Starts a service in the working directory and waits until it listens
  // and has announced that.
  ServiceProcess& start_service() {
    ServiceProcess& started = launch(work_);
    EXPECT_TRUE(started.wait_until_listening()) << started.output();
    EXPECT_TRUE(started.wait_for_output(std::string(startup_notice))) << started.output();
    return started;
  }

  // Starts another service process in a directory of its own, not waiting.
  ServiceProcess& launch(const std::filesystem::path& workdir) {
    std::filesystem::create_directories(workdir);
    auto process = std::make_unique<ServiceProcess>(workdir, service_environment_);
    std::lock_guard lock(services_mutex_);
    services_.push_back(std::move(process));
    return *services_.back();
  }

  ServiceProcess& service() { return *services_.front(); }

  void install_tool(const std::string& name, const std::string& body) const {
    write_script(work_ / name, body);
  }

  // A ./decoder whose output file receives exactly `bytes`, after
  // `before` (shell commands) has run.
  void decoder_yields(const std::string& bytes, const std::string& before = "") const {
    const std::filesystem::path source = root_ / ("decoded-" + std::to_string(++yields_));
    write_file(source, bytes);
    install_tool("decoder", before + "\ncat '" + source.string() + "' > \"$2\"");
  }

  // A POST /silkto asking for PCM, which only runs ./decoder.
  static std::string pcm_request_body() { return conversion_body("pcm", base64("silk bytes")); }

  // One request on a fresh connection that asks the service to close it
  // after the answer.
  static Answer ask(const std::string& method, const std::string& target,
                    const std::string& body = "", Headers headers = {}) {
    headers.emplace_back("Connection", "close");
    HttpConnection connection;
    connection.send(raw_request(method, target, body, headers));
    Answer answer;
    answer.response = connection.read_response(method == "HEAD");
    answer.after = connection.read_until_closed();
    return answer;
  }

  // What the service printed from `mark` on, once it holds `lines`
  // request log lines, each complete (or the time ran out).
  std::string output_with_log_lines(std::size_t mark, std::size_t lines) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      const std::string text = service().output().substr(mark);
      const bool complete = count_of(text, info_tag) >= lines && text.ends_with('\n');
      if (complete || std::chrono::steady_clock::now() >= deadline) return text;
      std::this_thread::sleep_for(5ms);
    }
  }

  // What the service printed from `mark` on, through the request log line
  // of one served request made now on a fresh connection. Anything the
  // requests before printed shows up in front of that request's lines.
  std::string output_through_served_request(std::size_t mark) {
    const std::size_t lines_before = count_of(service().output().substr(mark), info_tag);
    const HttpResponse answer = post("/silkto", unsupported_type_body());
    EXPECT_EQ(answer.body, unsupported_type);
    return output_with_log_lines(mark, lines_before + 1);
  }

  // The output of one served request: the credit line and its log line.
  static std::string served_request_output_pattern(std::string_view client = "127.0.0.1",
                                                   std::string_view path = "/silkto") {
    return std::string(credit_text) + "\x1b\\[36m\\[INFO\\]\x1b\\[0m \\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2} 200 " +
           std::string(latency_pattern) + " " + std::string(client) + " POST " + std::string(path) + "\n";
  }

  // A fresh connection is still served after whatever came before.
  static void expect_still_served() {
    const HttpResponse answer = post("/tosilk", unsupported_type_body());
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, unsupported_type);
  }

  TempDir root_;
  std::filesystem::path work_ = root_ / "work";
  // What the services this test starts from now on see.
  ServiceEnvironment service_environment_;

 private:
  std::mutex services_mutex_;
  std::vector<std::unique_ptr<ServiceProcess>> services_;
  std::optional<Watchdog> watchdog_;
  mutable int yields_ = 0;
};

}  // namespace silk::testing
