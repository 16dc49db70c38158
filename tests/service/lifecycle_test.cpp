// The process from start to exit: the startup notice, the addresses it
// serves, a port already taken, and the orderly stop on SIGINT and SIGTERM.
#include "service_fixture.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <future>
#include <regex>

namespace silk::testing {
namespace {

using Lifecycle = ServiceFixture;
using Clock = std::chrono::steady_clock;

// A stop with nothing in flight ends before the 5 s grace for requests in
// flight could have run out; the margin is for a loaded machine.
constexpr auto before_the_grace_ends = 4500ms;

// Polls `condition` until it holds or `limit` has passed.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 10s) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    // The condition is tested before the clock, so it runs at least once even with a limit of
    // zero, and one that comes true during the last sleep still counts.
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A dead process may linger as a zombie until something reaps it.
bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // With no /proc entry the stream never opens and the read fails, which is how a process that has
  // already been reaped counts as gone.
  if (!std::getline(stat, line)) return true;
  // The command name stands in parentheses before the state letter and may itself contain ") ", so
  // the search runs from the right. In "42 (sh) S 1" it finds index 6, and the state is at index
  // 8.
  const std::size_t close = line.rfind(") ");
  return close != std::string::npos && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

std::string signal_names(const std::vector<int>& signals) {
  std::string names;
  for (int number : signals) names += std::string(names.empty() ? "" : ", ") + strsignal(number);
  return names;
}

TEST_F(Lifecycle, TheStartupNoticeIsTheFirstOutput) {
  ServiceProcess& process = start_service();
  // Output arrives in pieces, so the comparison waits for the notice's last words. Being an
  // equality, it also fails on anything printed ahead of the notice.
  ASSERT_TRUE(process.wait_for_output("shut down.\n"));
  EXPECT_EQ(process.output(), startup_notice);
}

TEST_F(Lifecycle, IPv6LoopbackIsServedToo) {
  start_service();
  // Taken after the start and before the request, so the pattern below is matched against what the
  // request printed, without the startup notice.
  const std::size_t mark = service().output().size();
  HttpConnection connection("::1");
  const HttpResponse response = connection.request("POST", "/silkto", unsupported_type_body());
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, unsupported_type);
  const std::string printed = output_with_log_lines(mark, 1);
  EXPECT_TRUE(std::regex_match(printed, std::regex(served_request_output_pattern("::1"))))
      << printed;
}

TEST_F(Lifecycle, ASecondInstanceCannotTakeThePort) {
  start_service();
  // The second instance gets a directory of its own, which leaves the port as the thing the two
  // compete for.
  ServiceProcess& second = launch(root_ / "second");
  EXPECT_EQ(second.wait_for_exit(10s), 1);
  const std::string output = second.output();
  // One newline in all, and that one at the very end, means the output is a single complete line:
  // the error and nothing else.
  EXPECT_EQ(count_of(output, "\n"), 1u) << output;
  EXPECT_TRUE(output.ends_with('\n')) << output;
  EXPECT_NE(output.find("\x1b[31m[ERRO]\x1b[0m"), std::string::npos) << output;
  EXPECT_NE(output.find("listen tcp :9098: bind: address already in use"), std::string::npos) << output;
  EXPECT_EQ(output.find("Now listening"), std::string::npos) << output;
  expect_still_served();
}

TEST_F(Lifecycle, StopSignalsEndTheProcessAtOnceAndQuietly) {
  for (int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(number));
    ServiceProcess& process = start_service();
    expect_still_served();
    // The reply may reach the client before the log line is captured. Without this wait, a late
    // piece of that line would look like output caused by the signal.
    ASSERT_TRUE(eventually([&] { return process.output().ends_with('\n'); }));
    const std::string before = process.output();

    process.signal(number);
    EXPECT_EQ(process.wait_for_exit(before_the_grace_ends), 0);
    EXPECT_EQ(process.output(), before);
  }
}

TEST_F(Lifecycle, IdleConnectionsAreClosedAtTheStop) {
  ServiceProcess& process = start_service();
  HttpConnection used;
  EXPECT_EQ(used.request("POST", "/silkto", unsupported_type_body()).body, unsupported_type);
  // This connection never sends anything, so the stop has to close both a connection between
  // requests and one that has had none.
  HttpConnection unused;
  ASSERT_TRUE(eventually([&] { return count_of(process.output(), info_tag) == 1; }));

  process.signal(SIGTERM);
  EXPECT_TRUE(closes_within(used, before_the_grace_ends));
  EXPECT_TRUE(closes_within(unused, before_the_grace_ends));
  EXPECT_EQ(process.wait_for_exit(before_the_grace_ends), 0);
}

TEST_F(Lifecycle, ARequestInFlightIsAnsweredBeforeTheExit) {
  const std::filesystem::path started = root_ / "started";
  const std::filesystem::path released = root_ / "released";
  const std::string result = "decoded " + std::string(100, 'p');
  // The decoder runs until the test has begun the stop (30 s at most).
  decoder_yields(result, "echo started > '" + started.string() + "'\n" + "n=0; while [ ! -e '" +
                             released.string() + "' ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done");
  // Later signals come once the stop has begun, and change nothing.
  const std::vector<std::vector<int>> signal_series = {
      {SIGTERM}, {SIGINT}, {SIGTERM, SIGINT, SIGTERM}};
  for (const std::vector<int>& signals : signal_series) {
    SCOPED_TRACE(signal_names(signals));
    // Markers from the previous round must go before the next request. A leftover "started" would
    // let the signal go out before the decoder runs, and a leftover "released" would let the
    // decoder finish without holding the request.
    std::filesystem::remove(started);
    std::filesystem::remove(released);
    ServiceProcess& process = start_service();
    HttpConnection connection;
    // The request blocks until the decoder is released, so it runs on its own thread. That thread
    // uses the connection by reference, and the test leaves the connection alone until the answer
    // is in.
    std::future<HttpResponse> answer = std::async(std::launch::async, [&connection] {
      return connection.request("POST", "/silkto", pcm_request_body());
    });
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(started); }));

    process.signal(signals.front());
    // New connections are refused at once.
    EXPECT_TRUE(eventually([] { return !port_in_use(service_port); }, 2s));
    // The first signal has already been sent, so a series of one sends nothing here, while the
    // series of three sends SIGINT and then SIGTERM.
    for (std::size_t i = 1; i < signals.size(); ++i) process.signal(signals[i]);
    write_file(released, "");

    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    const HttpResponse response = answer.get();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, base64(result));
    EXPECT_TRUE(closes_within(connection, before_the_grace_ends));
    EXPECT_EQ(process.wait_for_exit(10s), 0);
    EXPECT_EQ(count_of(process.output(), info_tag), 1u) << process.output();
  }
}

TEST_F(Lifecycle, AToolStillRunningAfterTheGraceIsEnded) {
  const std::filesystem::path pid_file = root_ / "tool.pid";
  // The shell writes its own pid and then becomes the sleep through exec, which keeps the pid, so
  // the file names the very process that has to be ended.
  install_tool("decoder", "echo $$ > '" + pid_file.string() + "'\nexec sleep 30");
  ServiceProcess& process = start_service();
  std::future<void> request = std::async(std::launch::async, [] {
    try {
      HttpConnection connection;
      connection.request("POST", "/silkto", pcm_request_body());
    } catch (const std::exception&) {
      // Cut off by the exit: what matters is that the wait ends.
    }
  });
  // The newline is written after the digits, so waiting for it keeps a half-written pid from being
  // parsed.
  ASSERT_TRUE(eventually([&] { return read_file(pid_file).ends_with('\n'); }));
  const pid_t tool = std::stoi(read_file(pid_file));
  ASSERT_FALSE(process_gone(tool));

  const auto signalled = Clock::now();
  set_deadline(9s + 5s);
  process.signal(SIGTERM);
  EXPECT_EQ(process.wait_for_exit(15s), 0);
  const auto stopped_after = Clock::now() - signalled;
  // The lower bound shows that the tool was given its grace, the upper one that nobody waited for
  // its 30 s sleep.
  EXPECT_GE(stopped_after, 4500ms);
  EXPECT_LE(stopped_after, 9s);

  EXPECT_TRUE(eventually([&] { return process_gone(tool); }, 2s)) << "tool pid " << tool;
  // Only the installed tool is left, so the interrupted job's own files are gone as well.
  EXPECT_EQ(entry_names(work_), std::vector<std::string>{"decoder"});
  EXPECT_EQ(request.wait_for(5s), std::future_status::ready);
}

TEST_F(Lifecycle, AStopEndsConnectionsInEveryStateWithinTheGrace) {
  const std::filesystem::path pid_file = root_ / "tool.pid";
  // Uploads saying "hang" hang in the decoder; others give a result whose
  // reply is far larger than what the sockets between us hold.
  const std::filesystem::path large_result = root_ / "large-result";
  // In base64 the 40,000,000 bytes grow by a third, to about 53 MB of reply.
  write_file(large_result, std::string(40'000'000, '\0'));
  install_tool("decoder", "IFS= read -r upload < \"$1\"; if [[ $upload == *hang* ]]; then echo $$ > '" +
                              pid_file.string() + "'; exec sleep 30; fi\ncat '" + large_result.string() +
                              "' > \"$2\"");
  ServiceProcess& process = start_service();

  HttpConnection idle;
  HttpConnection mid_headers;
  // Stops inside a header name, so the blank line that ends the headers never comes.
  mid_headers.send("POST /silkto HTTP/1.1\r\nHost: localhost:9098\r\nContent-");
  HttpConnection mid_body;
  const std::string long_body = conversion_body("pcm", base64(std::string(3000, 'b')));
  const std::string whole = raw_request("POST", "/silkto", long_body);
  // The 3000 bytes become 4000 base64 characters, so the 1000 bytes held back all belong to the
  // body and the headers arrive whole.
  mid_body.send(whole.substr(0, whole.size() - 1000));
  const std::string body = conversion_body("pcm", base64("big"));
  HttpConnection in_job;
  in_job.send(raw_request("POST", "/silkto", conversion_body("pcm", base64("hang"))));
  HttpConnection long_reply;
  long_reply.send(raw_request("POST", "/silkto", body));
  // Only the "hang" branch writes the pid file, so this waits for the job of in_job, whichever
  // upload reaches its decoder first.
  ASSERT_TRUE(eventually([&] { return read_file(pid_file).ends_with('\n'); }));
  const pid_t tool = std::stoi(read_file(pid_file));
  // The reply has begun and nobody reads it: the service is blocked writing.
  ASSERT_TRUE(readable_within(long_reply, 30s));

  const auto signalled = Clock::now();
  set_deadline(7s + 5s);
  process.signal(SIGTERM);
  // Checked before waiting for the exit, since the end of the process would close this connection
  // too. The 3 s limit is shorter than the grace, so an idle connection must not be held for it.
  EXPECT_TRUE(closes_within(idle, 3s));
  const std::optional<int> status = process.wait_for_exit(15s);
  const auto stopped_after = Clock::now() - signalled;

  EXPECT_EQ(status, 0) << process.output();
  EXPECT_GE(stopped_after, 4500ms);
  EXPECT_LE(stopped_after, 7s);
  EXPECT_TRUE(eventually([&] { return process_gone(tool); }, 2s)) << "tool pid " << tool;
  const std::pair<const char*, HttpConnection*> cut_off[] = {
      {"mid-headers", &mid_headers}, {"mid-body", &mid_body}, {"in a job", &in_job}};
  for (const auto& [state, connection] : cut_off) {
    EXPECT_TRUE(closes_within(*connection, 3s)) << state << ": " << connection->read_until_closed();
  }
  EXPECT_EQ(entry_names(work_), std::vector<std::string>{"decoder"});
}

}  // namespace
}  // namespace silk::testing
