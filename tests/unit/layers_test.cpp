// The request log and recovery layers, run the way the service chains them.
#include "shell/layers.hpp"

#include "shell/application.hpp"
#include "shell/traced_error.hpp"
#include "shell_test_doubles.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace silk::shell {
namespace {

using test::fixed_clock;
using test::info_tag;
using test::log_entry;
using test::RecordingReplyWriter;
using test::warn_tag;

// Reads `start`, then `start + latency` on every later monotonic reading.
class SteppingClock final : public support::ManualClock {
 public:
  explicit SteppingClock(std::int64_t latency) : latency_(latency) {}
  std::int64_t monotonic_nanoseconds() const override {
    constexpr std::int64_t start = 7'000'000'000;
    // The first reading differs from the rest, so a layer that reads before and after the handler
    // measures exactly latency_, however many readings follow. The count is mutable because
    // reading a clock is const.
    return reads_++ == 0 ? start : start + latency_;
  }

 private:
  std::int64_t latency_;
  mutable std::atomic<int> reads_{0};
};

struct LayersTest : ::testing::Test {
  // The log is built on the sink, so the sink must be declared before it.
  StringSink sink;
  ConsoleLog log{sink, fixed_clock()};
  RecordingReplyWriter writer;
  Request request{"POST", "/silkto", "", false, "{}", true, "127.0.0.1:40000"};

  void serve(const Application& app) { app.router().serve(request, writer, log); }
};

struct LogLineCase {
  const char* label;
  std::string peer;
  std::string path;
  int status;
  std::int64_t latency_ns;
  std::string line;
};

TEST_F(LayersTest, RequestLogWritesStatusLatencyClientMethodPath) {
  // The latency is padded to four characters, with the micro sign counted as one: 0s gets two
  // spaces, one microsecond gets one, and 850ns and 1.5234s run over the width. The client is the
  // peer without its port and, for IPv6, without brackets: [::1]:5000 becomes ::1.
  const LogLineCase cases[] = {
      {"one microsecond padded", "127.0.0.1:40000", "/silkto", 200, 1'000,
       "200  1\u00B5s 127.0.0.1 POST /silkto"},
      {"nanoseconds fill the width", "[::1]:5000", "/tosilk", 404, 850,
       "404 850ns ::1 POST /tosilk"},
      {"seconds", "10.0.0.8:1", "/silkto", 500, 1'523'400'000,
       "500 1.5234s 10.0.0.8 POST /silkto"},
      {"zero", "127.0.0.1:2", "/silkto", 200, 0, "200   0s 127.0.0.1 POST /silkto"},
  };
  for (const LogLineCase& c : cases) {
    SCOPED_TRACE(c.label);
    StringSink case_sink;
    ConsoleLog case_log(case_sink, fixed_clock());
    Request case_request{"POST", c.path, "", false, "", true, c.peer};
    RecordingReplyWriter case_writer;
    RequestContext context(case_request, case_writer, case_log);
    const SteppingClock clock(c.latency_ns);
    // The layer stands first in the chain and so surrounds the handler; the chain is run directly,
    // without a router.
    const HandlerChain chain{request_log_layer(clock),
                             {"handler", [status = c.status](RequestContext& ctx) { ctx.set_status(status); }}};
    context.run_chain(chain);
    EXPECT_EQ(case_sink.text(), log_entry(info_tag, c.line));
  }
}

TEST_F(LayersTest, RequestLogLineFollowsTheHandlerWithTheStatusRecordedThen) {
  const SteppingClock clock(2'000);
  Application app(log);
  app.use(request_log_layer(clock));
  app.handle("POST", "/silkto", {"handler", [](RequestContext& context) {
                                   context.log().info("inside");
                                   context.write("x");  // commits 200
                                   // The answer is already committed as 200, so this changes only
                                   // the recorded status, and the log line expected below shows
                                   // 201.
                                   context.set_status(201);
                                 }});
  serve(app);
  EXPECT_EQ(sink.text(),
            log_entry(info_tag, "inside") + log_entry(info_tag, "201  2\u00B5s 127.0.0.1 POST /silkto"));
}

TEST_F(LayersTest, RequestLogWritesNothingWhenTheHandlerThrows) {
  RequestContext context(request, writer, log);
  const SteppingClock clock(1);
  const HandlerChain chain{request_log_layer(clock),
                           {"handler", [](RequestContext&) { throw std::runtime_error("gone"); }}};
  // The layer writes its line after the handler returns, so an exception passing through leaves no
  // line.
  EXPECT_THROW(context.run_chain(chain), std::runtime_error);
  EXPECT_EQ(sink.text(), "");
}

// Lines of this file that raise_traced_failure spans; a trace taken where
// it raised names one of them, a trace taken where the failure was caught can't.
int raise_first_line = 0;
int raise_last_line = 0;

// Inlining would merge this function into its caller and could take its frame out of the trace.
[[gnu::noinline]] void raise_traced_failure() {
  raise_first_line = __LINE__;
  // The offset of two reaches from here past the throw to the closing brace; a statement added in
  // between needs a larger one.
  raise_last_line = __LINE__ + 2;
  throw TracedError("traced failure");
}

bool trace_names_raising_function(const std::string& trace) {
  const std::regex frame_of_this_file("layers_test\\.cpp:(\\d+)");
  // Other frames can lie in this file too, such as the test body and its lambdas, so matches are
  // tried against the range until one fits. Before the first call of raise_traced_failure both
  // bounds are 0 and no line fits.
  for (auto it = std::sregex_iterator(trace.begin(), trace.end(), frame_of_this_file);
       it != std::sregex_iterator(); ++it) {
    const int line = std::stoi((*it)[1]);
    if (line >= raise_first_line && line <= raise_last_line) return true;
  }
  return false;
}

struct RecoveryCase {
  const char* label;
  int status_before;
  std::function<void()> fail;
  std::string description;
  bool trace_from_raise_point;
};

TEST_F(LayersTest, RecoveryLogsOneWarningAndAnswers500) {
  const RecoveryCase cases[] = {
      {"standard failure", 200, [] { throw std::runtime_error("disk on fire"); }, "disk on fire", false},
      {"traced failure", 200, raise_traced_failure, "traced failure", true},
      {"status set before the failure", 201, [] { throw std::logic_error("late"); }, "late", false},
  };
  for (const RecoveryCase& c : cases) {
    SCOPED_TRACE(c.label);
    StringSink case_sink;
    ConsoleLog case_log(case_sink, fixed_clock());
    RecordingReplyWriter case_writer;
    bool stopped_after = false;
    int status_after = 0;
    const SteppingClock clock(1'000);

    Application app(case_log);
    // The probe is outermost, so after next returns it sees the state recovery left behind. The
    // request log is inside recovery, so the exception passes it before being caught and no line
    // with a status is written.
    app.use({"probe", [&](RequestContext& context) {
               context.next();
               stopped_after = context.is_stopped();
               status_after = context.status();
             }});
    app.use(recovery_layer());
    app.use(request_log_layer(clock));
    app.handle("POST", "/silkto", {"boom_handler", [&c](RequestContext& context) {
                                     context.set_status(c.status_before);
                                     c.fail();
                                   }});
    app.router().serve(request, case_writer, case_log);

    EXPECT_TRUE(stopped_after);
    EXPECT_EQ(status_after, 500);
    // The 201 set before the failure in the third case was never committed, so begin is called
    // once, with 500.
    EXPECT_EQ(case_writer.calls,
              (std::vector<std::string>{"begin 500", "write Internal Server Error", "end"}));

    const std::string text = case_sink.text();
    EXPECT_EQ(text.find(info_tag), std::string::npos) << "no request log line";
    // The warning carries the status from before the failure, such as 201 in the third case, so it
    // has to be read before recovery sets 500.
    const std::string head = std::string(warn_tag) + " 2020/03/07 09:05 Recovered from a route's Handler('boom_handler')\n" +
                             "At Request: " + std::to_string(c.status_before) +
                             " /silkto POST 127.0.0.1\nTrace: " + c.description + "\n\n";
    // Stopping here matters: if the text were shorter than head, the substr after it would throw.
    ASSERT_EQ(text.substr(0, head.size()), head) << text;
    const std::string rest = text.substr(head.size());
    // The trace's last frame line, then the log's own line end: an empty line.
    ASSERT_GE(rest.size(), 2u);
    EXPECT_EQ(rest.substr(rest.size() - 2), "\n\n");
    // The last line end is the log's own; left in, it would reach the loop as an empty frame and
    // fail the pattern.
    const std::string trace = rest.substr(0, rest.size() - 1);

    std::istringstream frames(trace);
    std::string frame;
    int frame_count = 0;
    while (std::getline(frames, frame)) {
      EXPECT_TRUE(std::regex_match(frame, std::regex(".+:\\d+"))) << "frame: " << frame;
      ++frame_count;
    }
    EXPECT_GT(frame_count, 0);
    // The plain exceptions must not name the raising function: with no trace of their own, theirs
    // is taken at the catch.
    EXPECT_EQ(trace_names_raising_function(trace), c.trace_from_raise_point) << trace;
  }
}

TEST_F(LayersTest, RecoveryStaysQuietWhenTheChainWasAlreadyStopped) {
  const SteppingClock clock(1);
  Application app(log);
  app.use(recovery_layer());
  app.use(request_log_layer(clock));
  app.handle("POST", "/silkto", {"handler", [](RequestContext& context) {
                                   context.set_status(202);
                                   // Stopping before the throw makes recovery stand back: no
                                   // warning, no 500, and the 202 goes out with no body.
                                   context.stop();
                                   throw std::runtime_error("after stop");
                                 }});
  serve(app);
  EXPECT_EQ(sink.text(), "");
  EXPECT_EQ(writer.calls, (std::vector<std::string>{"begin 202", "end"}));
}

// Once part of a body is written, a recovered failure cannot become a 500:
// the answer is abandoned instead of ended, so it never looks complete.
TEST_F(LayersTest, AFailureAfterTheBodyBeganAbandonsTheAnswer) {
  const SteppingClock clock(1);
  Application app(log);
  app.use(recovery_layer());
  app.use(request_log_layer(clock));
  app.handle("POST", "/silkto", {"handler", [](RequestContext& context) {
                                   context.write("first piece");
                                   throw std::runtime_error("reading the rest failed");
                                 }});
  serve(app);
  // The write had already begun the answer with 200, so no second begin appears. The failure is
  // still logged.
  EXPECT_EQ(writer.calls, (std::vector<std::string>{"begin 200", "write first piece", "abandon"}));
  EXPECT_NE(sink.text().find("reading the rest failed"), std::string::npos);
}

}  // namespace
}  // namespace silk::shell
