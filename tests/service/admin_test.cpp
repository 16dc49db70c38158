// The admin listener beside the service's port: the metrics after real
// requests, /livez, and /readyz turning 503 with its reason when a tool is
// gone, when the working directory is read-only and from the first stop
// signal on (while the port still finishes its requests), then back.
#include "service_fixture.hpp"
#include "testkit/eventually.hpp"
#include "testkit/reliability_mounts.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <regex>
#include <netinet/in.h>
#include <sys/socket.h>

namespace silk::testing {
namespace {

// Runs a real service process and holds its admin answers, exit codes and printed output to exact
// expected values. SetUp makes two tools fail and gives the decoder known bytes, so the outcome of
// a conversion is known beforehand. Tests start the process themselves, after any change to the
// environment, the mounts or the decoder script it must see from the beginning. What changes with
// a delay is polled up to a deadline: readiness through readyz_becomes, log lines, counters and
// marker files through eventually.
class Admin : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    // Unset, not set to an empty string: an empty value turns the listener off, as the last test
    // shows.
    service_environment_.unset("SILKBRIDGE_ADMIN_LISTEN");  // the default: 127.0.0.1:9099
    // With these two failing whenever they run, pcm sent to /silkto still succeeds through the
    // decoder, while mp3 sent to /tosilk fails at ffmpeg.
    install_tool("encoder", "exit 1");
    install_tool("ffmpeg", "exit 1");
    decoder_yields("decoded pcm");
  }

  static HttpResponse admin_get(const std::string& target) {
    HttpConnection connection("127.0.0.1", admin_port);
    return connection.request("GET", target);
  }

  // Polls /readyz until it answers `status`; the last answer.
  static HttpResponse readyz_becomes(int status, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      HttpResponse answer = admin_get("/readyz");
      // The deadline is checked after the request, so at least one answer is fetched. On a timeout
      // the last answer comes back with the wrong status, so callers must check it.
      if (answer.status == status || std::chrono::steady_clock::now() >= deadline) return answer;
      std::this_thread::sleep_for(20ms);
    }
  }

  // The value of the exposition line that starts with `series` and a space.
  static std::optional<double> sample(const std::string& exposition, const std::string& series) {
    // The newline ties the match to the start of a line, and the space keeps a name from matching
    // a longer one it begins. A series on the very first line is not found.
    const std::size_t at = exposition.find("\n" + series + " ");
    if (at == std::string::npos) return std::nullopt;
    // The 2 skips the newline and the space: "process_threads" has 15 characters, so its value
    // starts 17 after the match. stod stops at the end of the number.
    return std::stod(exposition.substr(at + series.size() + 2));
  }
};

TEST_F(Admin, ProbesAnswerAndPrintNoLogLine) {
  ServiceProcess& process = start_service();
  // Marks where the start-up output ends, so that the match below sees just what the requests
  // printed.
  const std::string before = process.output();

  const HttpResponse live = admin_get("/livez");
  EXPECT_EQ(live.status, 200);
  EXPECT_EQ(live.body, "ok\n");
  const HttpResponse ready = admin_get("/readyz");
  EXPECT_EQ(ready.status, 200);
  EXPECT_EQ(ready.body, "ready\n");
  const HttpResponse metrics = admin_get("/metrics");
  EXPECT_EQ(metrics.status, 200);
  EXPECT_EQ(metrics.header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(admin_get("/silkto").status, 404);
  // The admin routes are not on the service's port.
  EXPECT_EQ(HttpConnection().request("GET", "/metrics").status, 404);

  // Only the conversion request on port 9098 prints its lines.
  const HttpResponse logged = post("/silkto", unsupported_type_body());
  EXPECT_EQ(logged.body, unsupported_type);
  ASSERT_TRUE(eventually([&] { return count_of(process.output(), info_tag) == 1; })) << process.output();
  // Leaves time for a stray line to appear after the expected one; without the pause it could
  // arrive unnoticed after the match.
  std::this_thread::sleep_for(100ms);
  // regex_match must cover the whole remainder, so a line printed for a probe or for the 404s
  // would fail here.
  EXPECT_TRUE(std::regex_match(process.output().substr(before.size()),
                               std::regex(served_request_output_pattern())))
      << process.output();
}

TEST_F(Admin, MetricsCountRequestsConversionsAndConnections) {
  start_service();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(post("/silkto", pcm_request_body()).body, base64("decoded pcm"));
  // A failed conversion still answers HTTP 200 with an error text, so it counts under code 200.
  // For /silkto that makes 5: three pcm requests, one malformed body and the unsupported type on
  // the held connection.
  EXPECT_EQ(post("/tosilk", conversion_body("mp3", base64("song"))).body, "Mp3转pcm失败!");
  EXPECT_EQ(post("/tosilk", unsupported_type_body()).body, unsupported_type);
  EXPECT_EQ(post("/silkto", "{").body, bad_request);
  EXPECT_EQ(HttpConnection().request("GET", "/nowhere").status, 404);
  // The gauge is expected to be 1 although the scrape has a connection of its own open: admin
  // connections must not count.
  HttpConnection held;  // one connection open while scraped
  EXPECT_EQ(held.request("POST", "/silkto", unsupported_type_body()).body, unsupported_type);

  // The server counts a request after its reply is written and sees a closed
  // connection some time after the client closed it: the scrape is repeated
  // until every count has arrived (or the deadline has passed).
  const std::vector<std::pair<std::string, double>> expected = {
      {"silkbridge_http_requests_total{route=\"/silkto\",code=\"200\"}", 5},
      {"silkbridge_http_requests_total{route=\"/tosilk\",code=\"200\"}", 2},
      {"silkbridge_http_requests_total{route=\"other\",code=\"404\"}", 1},
      {"silkbridge_conversions_total{route=\"/silkto\",type=\"pcm\",outcome=\"ok\",limit=\"none\"}", 3},
      {"silkbridge_conversions_total{route=\"/tosilk\",type=\"mp3\",outcome=\"ffmpeg_in\",limit=\"none\"}", 1},
      {"silkbridge_conversions_total{route=\"/tosilk\",type=\"unknown\",outcome=\"unsupported_type\",limit=\"none\"}", 1},
      {"silkbridge_conversions_total{route=\"/silkto\",type=\"unknown\",outcome=\"bad_request\",limit=\"none\"}", 1},
      {"silkbridge_conversion_duration_seconds_count{route=\"/silkto\",type=\"pcm\"}", 3},
      {"silkbridge_tool_duration_seconds_count{tool=\"decoder\"}", 3},
      {"silkbridge_tool_duration_seconds_count{tool=\"ffmpeg\"}", 1},
      {"silkbridge_connections_open", 1},
      {"silkbridge_jobs_running", 0},
  };
  std::string text;
  // A missing series reads as -1, which no expected count equals, so even a row expecting 0 needs
  // its series to be present. The lambda reads whatever text the latest scrape stored.
  const auto value = [&text](const std::string& series) { return sample(text, series).value_or(-1); };
  const auto all_counted = [&] {
    text = admin_get("/metrics").body;
    return std::ranges::all_of(expected, [&](const auto& row) { return value(row.first) == row.second; });
  };
  EXPECT_TRUE(eventually(all_counted)) << text;
  // Checks the last scrape again row by row, so that a failure names the series that is off.
  for (const auto& [series, count] : expected) EXPECT_EQ(value(series), count) << series;
  EXPECT_GT(value("process_resident_memory_bytes"), 0);
  EXPECT_GT(value("process_open_fds"), 3);
  EXPECT_GE(value("process_threads"), 3);
  // Seconds since the Unix epoch pass this bound; seconds since boot would fall far short.
  EXPECT_GT(value("process_start_time_seconds"), 1.6e9);
}

TEST_F(Admin, ReadyzFollowsTheTools) {
  start_service();
  ASSERT_EQ(readyz_becomes(200).status, 200);
  for (const std::string tool : {"decoder", "encoder", "ffmpeg"}) {
    SCOPED_TRACE(tool);
    const std::filesystem::path path = work_ / tool;
    // The tool is moved out and later moved back, so it returns with its permission bits intact.
    const std::filesystem::path aside = root_ / (tool + ".aside");
    std::filesystem::rename(path, aside);
    HttpResponse answer = readyz_becomes(503);
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.body, "not ready: ./" + tool + " is missing: no such file or directory\n");
    write_file(path, "#!/bin/sh\n");  // present, not executable
    // The status is already 503, so this returns the first answer without waiting: the new reason
    // must show on the very next request.
    answer = readyz_becomes(503);
    EXPECT_EQ(answer.body, "not ready: ./" + tool + " is not an executable file\n");
    std::filesystem::remove(path);
    std::filesystem::rename(aside, path);
    // Ready again before the next tool is taken away, so the next 503 has a single cause.
    EXPECT_EQ(readyz_becomes(200).status, 200);
  }
}

// As root permission bits stop nothing: the directory is made read-only by
// a mount of its own.
TEST_F(Admin, ReadyzFollowsAReadOnlyWorkingDirectory) {
  PrivateMounts mounts;
  if (const std::optional<std::string> refused = mounts.enter()) GTEST_SKIP() << *refused;
  // Must come before the start: a process already inside the directory would stay on the mount
  // beneath and never see the switch to read-only.
  ASSERT_EQ(mounts.bind_to_itself(work_), std::nullopt);
  start_service();
  ASSERT_EQ(readyz_becomes(200).status, 200);
  ASSERT_TRUE(PrivateMounts::set_read_only(work_, true)) << std::strerror(errno);
  const HttpResponse answer = readyz_becomes(503);
  EXPECT_EQ(answer.body, "not ready: the working directory is not writable: read-only file system\n");
  ASSERT_TRUE(PrivateMounts::set_read_only(work_, false)) << std::strerror(errno);
  EXPECT_EQ(readyz_becomes(200).status, 200);
}

// From the stop signal on /readyz answers 503 while a request in flight is
// still being served; the admin port closes with the process.
TEST_F(Admin, ReadyzTurnsUnreadyAtTheStopSignalBeforeThePortCloses) {
  const std::filesystem::path started = root_ / "started";
  const std::filesystem::path released = root_ / "released";
  // The decoder reports that it runs, then waits for the release file. 600 rounds of 0.05 s end
  // the wait after about 30 s, so a test that fails early leaves no script waiting forever.
  decoder_yields("late pcm", "echo started > '" + started.string() + "'\n" + "n=0; while [ ! -e '" +
                                 released.string() + "' ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done");
  ServiceProcess& process = start_service();
  ASSERT_EQ(readyz_becomes(200).status, 200);
  // On its own thread, because the request blocks until the decoder is released. The future's
  // destructor waits for that thread too, so leaving early takes as long as the request does.
  std::future<HttpResponse> answer = std::async(std::launch::async, [] {
    HttpConnection connection;
    return connection.request("POST", "/silkto", pcm_request_body());
  });
  // The signal must not go out before the decoder runs, or there might be no request in flight to
  // finish.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(started); }));

  process.signal(SIGTERM);
  const HttpResponse unready = readyz_becomes(503, 2s);
  EXPECT_EQ(unready.status, 503);
  EXPECT_EQ(unready.body, "not ready: stopping\n");
  EXPECT_EQ(admin_get("/livez").status, 200);
  // Released only after the probes, which therefore ran while the request was still open.
  write_file(released, "");
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(answer.get().body, base64("late pcm"));
  EXPECT_EQ(process.wait_for_exit(10s), 0);
  EXPECT_FALSE(port_in_use(admin_port));
}

TEST_F(Admin, ATakenAdminPortIsAStartUpError) {
  const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(admin_port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  ASSERT_EQ(::listen(blocker, 1), 0);
  // The process is expected to exit, so the test waits for its exit code and not for it to listen.
  ServiceProcess& process = launch(work_);
  EXPECT_EQ(process.wait_for_exit(10s), 1);
  const std::string output = process.output();
  EXPECT_NE(output.find("\x1b[31m[ERRO]\x1b[0m"), std::string::npos) << output;
  EXPECT_NE(output.find("listen tcp 127.0.0.1:9099: bind: address already in use"), std::string::npos) << output;
  // A taken admin port must stop the start before the service announces that it is listening.
  EXPECT_EQ(output.find("Now listening"), std::string::npos) << output;
  ::close(blocker);
}

TEST_F(Admin, TheAdminAddressIsSetOrTurnedOff) {
  service_environment_.set("SILKBRIDGE_ADMIN_LISTEN", "127.0.0.1:19099");
  ServiceProcess& moved = start_service();
  EXPECT_EQ(HttpConnection("127.0.0.1", 19099).request("GET", "/livez").status, 200);
  EXPECT_FALSE(port_in_use(admin_port));
  moved.signal(SIGTERM);
  // Waits for the exit, so that the next process does not find the ports still held.
  EXPECT_EQ(moved.wait_for_exit(10s), 0);

  service_environment_.set("SILKBRIDGE_ADMIN_LISTEN", "");
  ServiceProcess& off = launch(root_ / "off");
  ASSERT_TRUE(off.wait_until_listening());
  EXPECT_FALSE(port_in_use(admin_port));
  expect_still_served();
  off.signal(SIGTERM);
  EXPECT_EQ(off.wait_for_exit(10s), 0);

  service_environment_.set("SILKBRIDGE_ADMIN_LISTEN", "nine thousand");
  ServiceProcess& wrong = launch(root_ / "wrong");
  EXPECT_EQ(wrong.wait_for_exit(10s), 1);
  EXPECT_NE(wrong.output().find("SILKBRIDGE_ADMIN_LISTEN=\"nine thousand\": expected host:port, or nothing for no admin listener"), std::string::npos)
      << wrong.output();
}

}  // namespace
}  // namespace silk::testing
