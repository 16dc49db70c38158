// The service under a burst: conversions beyond the job slots wait and start
// in arrival order, bodies beyond the memory budget wait before they are
// read, stalled requests are closed, idle keep-alive connections are kept,
// and a stop turns away the jobs still waiting at the end of its grace.
#include "reliability_fixture.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>

namespace silk::testing {
namespace {

using LoadQueue = ReliabilityFixture;

const std::string unsupported = "音乐格式不支持!";
// How long a stop lets running jobs finish.
constexpr auto grace = 5s;

std::string request_head(const std::string& target, const std::string& extra_headers) {
  return "POST " + target + " HTTP/1.1\r\nHost: localhost:9098\r\n" + extra_headers;
}

// A conversion on a connection of its own; the reply, or nothing when the
// connection ended without one.
std::future<std::optional<HttpResponse>> send_conversion(const std::string& route, const std::string& body) {
  return std::async(std::launch::async, [route, body]() -> std::optional<HttpResponse> {
    try {
      return post(route, body);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  });
}

// A decoder stand-in for "gate:K;" uploads: notes K in `started` when it
// starts, waits for the file open-K beside it, then works.
std::string gated_decoder_body(const fs::path& records) {
  const std::string dir = shell_quote(records.string());
  return "IFS= read -r order < \"$in\"\n"
         "k=${order#gate:}; k=${k%%;*}\n"
         "echo \"$k\" >> " + dir + "/started\n"
         "n=0; while [ ! -e " + dir + "/open-\"$k\" ] && [ $n -lt 1500 ]; do sleep 0.02; n=$((n+1)); done\n"
         "printf 'PCM:%s' \"$order\" > \"$out\"";
}

std::string gate_upload(int k) { return fmt::format("gate:{};", k); }

class GatedJobs {
 public:
  explicit GatedJobs(const fs::path& records) : records_(records) {}
  std::vector<std::string> started() const { return lines_of(read_file_or_empty(records_ / "started")); }
  void open(int k) const { write_file(records_ / fmt::format("open-{}", k), ""); }

 private:
  static std::string read_file_or_empty(const fs::path& path) { return fs::exists(path) ? read_file(path) : ""; }
  fs::path records_;
};

// Jobs 0 and 1 take the two slots at once, so their decoders may note their
// start in either order; every later job waited, and its place is exact.
std::vector<std::string> first_two_sorted(std::vector<std::string> started) {
  if (started.size() >= 2) std::sort(started.begin(), started.begin() + 2);
  return started;
}

std::vector<std::string> numbers(std::initializer_list<int> list) {
  std::vector<std::string> text;
  for (int n : list) text.push_back(std::to_string(n));
  return text;
}

TEST_F(LoadQueue, ABurstRunsOnTheSlotsAndStartsInArrivalOrder) {
  set_environment("SILKBRIDGE_JOBS", "2");
  tools_.install("decoder", gated_decoder_body(tools_.record_dir()));
  start_service();
  const GatedJobs gates(tools_.record_dir());
  constexpr int jobs = 6;
  std::vector<std::future<std::optional<HttpResponse>>> replies;
  for (int k = 0; k < jobs; ++k) {
    replies.push_back(send_conversion("/silkto", conversion_body("pcm", base64(gate_upload(k)))));
    // Each arrives once the one before is in the queue.
    ASSERT_TRUE(within(20s, [&] { return count_of(service().output(), "作者Tavik") == std::size_t(k) + 1; }));
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(within(20s, [&] { return gates.started().size() == 2; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(first_two_sorted(gates.started()), numbers({0, 1}));

  // Each freed slot goes to the oldest waiting job, whichever job freed it.
  const std::vector<std::pair<int, std::vector<std::string>>> steps = {
      {1, numbers({0, 1, 2})}, {0, numbers({0, 1, 2, 3})}, {3, numbers({0, 1, 2, 3, 4})},
      {2, numbers({0, 1, 2, 3, 4, 5})}};
  for (const auto& [freed, started] : steps) {
    SCOPED_TRACE(fmt::format("job {} ends", freed));
    gates.open(freed);
    EXPECT_TRUE(within(20s, [&] { return gates.started().size() == started.size(); }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(first_two_sorted(gates.started()), started);
  }
  gates.open(4);
  gates.open(5);
  for (int k = 0; k < jobs; ++k) {
    SCOPED_TRACE(fmt::format("job {}", k));
    ASSERT_EQ(replies[k].wait_for(reply_limit), std::future_status::ready);
    const std::optional<HttpResponse> reply = replies[k].get();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, base64("PCM:" + gate_upload(k)));
  }
  expect_no_job_files();
  expect_back_to_baseline();
}

// Jobs waiting for the one slot when the stop begins: with the slot freed
// within the grace they run and are answered; the exit does not wait longer.
TEST_F(LoadQueue, JobsWaitingAtTheStopRunWhenASlotFreesWithinTheGrace) {
  set_environment("SILKBRIDGE_JOBS", "1");
  install_scripted_tools();
  start_service();
  const ScriptedKind& kind = scripted_kinds()[1];
  std::vector<std::string> uploads;
  std::vector<std::future<std::optional<HttpResponse>>> replies;
  for (int k = 0; k < 3; ++k) {
    uploads.push_back((k == 0 ? command("decoder", order::held) : std::string()) + fmt::format("job {}", k));
    replies.push_back(send_conversion(kind.route, conversion_body(kind.type, base64(uploads.back()))));
    ASSERT_TRUE(within(20s, [&] { return count_of(service().output(), "作者Tavik") == std::size_t(k) + 1; }));
  }
  ASSERT_TRUE(within(20s, [&] { return tools_.calls().size() == 1; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(tools_.calls().size(), 1u) << "a job started beyond the one slot";

  const auto signalled = Clock::now();
  set_deadline(grace + 5s);
  service().signal(SIGTERM);
  EXPECT_TRUE(within(20s, [] { return !port_listening(service_port); }));
  release_held_tools();
  EXPECT_EQ(service().wait_for_exit(10s), 0);
  EXPECT_LT(Clock::now() - signalled, 4500ms);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(fmt::format("job {}", k));
    const std::optional<HttpResponse> reply = replies[k].get();
    ASSERT_TRUE(reply) << "no answer";
    EXPECT_EQ(reply->body, base64(kind.result_tags + uploads[k]));
  }
  EXPECT_EQ(job_files(), std::vector<std::string>{});
}

// A tool that outlasts the grace holds the one slot: the jobs still waiting
// then get no tool run and leave no file, and the exit comes with the grace.
TEST_F(LoadQueue, JobsStillWaitingAtTheEndOfTheGraceRunNoToolAndLeaveNoFile) {
  set_environment("SILKBRIDGE_JOBS", "1");
  install_scripted_tools();
  start_service();
  std::vector<std::future<std::optional<HttpResponse>>> replies;
  for (int k = 0; k < 4; ++k) {
    const ScriptedKind& kind = scripted_kinds()[k % scripted_kinds().size()];
    const std::string upload = (k == 0 ? command(kind.first_tool, order::hang) : std::string()) + "waiting";
    replies.push_back(send_conversion(kind.route, conversion_body(kind.type, base64(upload))));
    ASSERT_TRUE(within(20s, [&] { return count_of(service().output(), "作者Tavik") == std::size_t(k) + 1; }));
  }
  ASSERT_TRUE(within(20s, [&] { return recorded_pids().size() == 1; }));
  const pid_t hung = recorded_pids()[0];

  const auto signalled = Clock::now();
  set_deadline(8s + 5s);
  service().signal(SIGTERM);
  EXPECT_EQ(service().wait_for_exit(15s), 0);
  const auto stopped_after = Clock::now() - signalled;
  EXPECT_GE(stopped_after, 4500ms);
  EXPECT_LE(stopped_after, 8s);
  EXPECT_TRUE(within(20s, [&] { return process_gone(hung); }));
  EXPECT_EQ(tools_.calls().size(), 1u) << "a waiting job ran a tool after the grace";
  EXPECT_EQ(job_files(), std::vector<std::string>{});
  for (auto& reply : replies) EXPECT_EQ(reply.wait_for(10s), std::future_status::ready);
}

// {"type":"x","file":"AAAA..."} of exactly `size` bytes: it binds, decodes,
// and is answered 音乐格式不支持!, with no tool run.
std::string unsupported_body(std::size_t size) {
  const std::string start = R"({"type":"x","file":")";
  std::string body = start + std::string((size - start.size() - 2) / 4 * 4, 'A') + "\"}";
  body.resize(size, ' ');
  return body;
}

// The service's peak resident memory so far (VmHWM), in KiB.
long peak_resident_kib(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return 0;
}

// Twenty bodies of 6 MiB and one of 24 MiB sent at the same moment, under a
// budget of 16 MiB: every one is answered, and the service's peak resident
// memory stays within the largest charge (42 MiB) and a margin. Without the
// budget the bodies are read side by side: 145 MiB in one run.
TEST_F(LoadQueue, AFloodOfLargeBodiesIsServedWithinTheMemoryBudget) {
  set_environment("SILKBRIDGE_BODY_MEMORY", "16");
  install_scripted_tools();
  start_service();
  const long before = peak_resident_kib(service().pid());

  const std::string six = unsupported_body(6 << 20);
  const std::string twenty_four = unsupported_body(24 << 20);
  constexpr int senders = 21;
  std::atomic<int> ready{0};
  std::vector<std::future<std::string>> replies;
  for (int k = 0; k < senders; ++k) {
    replies.push_back(std::async(std::launch::async, [&, k] {
      HttpConnection connection;
      ++ready;
      while (ready < senders) std::this_thread::sleep_for(1ms);
      return connection.request("POST", k == 0 ? "/tosilk" : "/silkto", k == 0 ? twenty_four : six).body;
    }));
  }
  for (auto& reply : replies) {
    ASSERT_EQ(reply.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(reply.get(), unsupported);
  }
  const long peak = peak_resident_kib(service().pid());
  if (resident_memory_is_telling) {
    EXPECT_LT(peak - before, 64 << 10) << "peak " << peak / 1024 << " MiB, at the start " << before / 1024 << " MiB";
  }
  expect_converted(scripted_kinds()[0], "after the flood");
  expect_back_to_baseline();
}

struct StallCase {
  std::string name;
  std::string sent;  // then nothing
};

// With a read time-out of 1 s: a request that stops arriving is answered 408
// and closed after about that long; one that arrives slowly but steadily is
// served; an idle keep-alive connection stays open well past the time-out.
TEST_F(LoadQueue, StalledRequestsAreClosedOnTimeWhileSlowAndIdleOnesAreKept) {
  set_environment("SILKBRIDGE_READ_TIMEOUT", "1");
  install_scripted_tools();
  start_service();
  // The stalls are closed within 4 s, the slow body and the idle connection
  // take 2.4 and 3 s at once: a stall left open fails the test a few
  // seconds later.
  set_deadline(10s);
  const std::string body = conversion_body("x", "");
  const std::vector<StallCase> stalls = {
      {"half a header", "POST /silkto HTTP/1.1\r\nHost: local"},
      {"a header without its end", request_head("/silkto", "Content-Length: 10\r\n")},
      {"half a body", request_head("/silkto", fmt::format("Content-Length: {}\r\n\r\n", body.size())) +
                          body.substr(0, 5)},
      {"a chunked body stopping between chunks",
       request_head("/silkto", "Transfer-Encoding: chunked\r\n\r\n") + "5\r\nhello\r\n"},
  };
  std::vector<std::future<void>> checks;
  for (const StallCase& stall : stalls) {
    checks.push_back(std::async(std::launch::async, [&stall] {
      SCOPED_TRACE(stall.name);
      HttpConnection connection;
      connection.send(stall.sent);
      const auto sent = Clock::now();
      const std::string answer = connection.read_until_closed();
      const auto closed_after = Clock::now() - sent;
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 408 Request Timeout\r\n")) << answer;
      EXPECT_GE(closed_after, 900ms);
      EXPECT_LT(closed_after, 4s);
    }));
  }
  // A body four bytes every 0.4 s: about 2.4 s in all.
  checks.push_back(std::async(std::launch::async, [&] {
    HttpConnection connection;
    connection.send(request_head("/silkto", fmt::format("Content-Length: {}\r\n\r\n", body.size())));
    for (std::size_t at = 0; at < body.size(); at += 4) {
      std::this_thread::sleep_for(400ms);
      connection.send(body.substr(at, 4));
    }
    EXPECT_EQ(connection.read_response().body, unsupported);
  }));
  // An idle keep-alive connection between requests.
  checks.push_back(std::async(std::launch::async, [&] {
    HttpConnection connection;
    EXPECT_EQ(connection.request("POST", "/silkto", body).body, unsupported);
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(connection.request("POST", "/silkto", body).body, unsupported);
  }));
  for (auto& check : checks) check.get();
  expect_converted(scripted_kinds()[1], "after the stalls");
  expect_back_to_baseline();
}

TEST_F(LoadQueue, AnIdleTimeoutClosesIdleConnectionsOnly) {
  set_environment("SILKBRIDGE_IDLE_TIMEOUT", "1");
  install_scripted_tools();
  start_service();
  set_deadline(10s);
  const std::string body = conversion_body("x", "");
  HttpConnection after_a_request;
  EXPECT_EQ(after_a_request.request("POST", "/silkto", body).body, unsupported);
  const auto answered = Clock::now();
  HttpConnection never_used;
  // A request in progress obeys the read time-out (60 s), not the idle one.
  HttpConnection in_progress;
  in_progress.send(request_head("/silkto", fmt::format("Content-Length: {}\r\n\r\n", body.size())));
  EXPECT_EQ(after_a_request.read_until_closed(), "");
  EXPECT_EQ(never_used.read_until_closed(), "");
  const auto closed_after = Clock::now() - answered;
  EXPECT_GE(closed_after, 900ms);
  EXPECT_LT(closed_after, 4s);
  std::this_thread::sleep_for(1s);
  in_progress.send(body);
  EXPECT_EQ(in_progress.read_response().body, unsupported);
}

// A request that stopped arriving does not hold the stop for its grace.
TEST_F(LoadQueue, AStopDoesNotWaitForStalledRequests) {
  install_scripted_tools();
  start_service();
  HttpConnection in_header;
  in_header.send("POST /silkto HTTP/1.1\r\nHost: local");
  HttpConnection in_body;
  in_body.send(request_head("/silkto", "Content-Length: 100\r\n\r\n{\"type\""));
  std::this_thread::sleep_for(300ms);
  const auto signalled = Clock::now();
  set_deadline(3500ms + 5s);
  service().signal(SIGTERM);
  EXPECT_EQ(service().wait_for_exit(10s), 0);
  EXPECT_LT(Clock::now() - signalled, 3500ms);
  // Cut off as at the end of any stop: closed, with no answer.
  EXPECT_EQ(in_header.read_until_closed(), "");
  EXPECT_EQ(in_body.read_until_closed(), "");
}

}  // namespace
}  // namespace silk::testing
