// Tools as the real service starts them: whatever the service ignores or
// blocks, and whatever it was started ignoring, each tool begins with every
// signal at its default and none blocked; confined, it runs with no new
// privileges and under its seccomp filter, even though the service runs as
// root (which could install a filter without giving up privileges). Each tool is a program that
// reports its own /proc/self/status into its output (tests/helpers), so the
// reply carries what every tool of the chain saw.
#include "reliability_fixture.hpp"

#include <csignal>
#include <cstdlib>
#include <pthread.h>

namespace silk::testing {
namespace {

// The service started from a process ignoring and blocking some signals, as
// nohup or a supervisor may start it; put back at the end of the scope.
class StartedWith {
 public:
  StartedWith() {
    hangup_ = std::signal(SIGHUP, SIG_IGN);
    quit_ = std::signal(SIGQUIT, SIG_IGN);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &saved_mask_);
  }
  StartedWith(const StartedWith&) = delete;
  StartedWith& operator=(const StartedWith&) = delete;
  ~StartedWith() {
    std::signal(SIGHUP, hangup_);
    std::signal(SIGQUIT, quit_);
    ::pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
  }

 private:
  void (*hangup_)(int) = SIG_DFL;
  void (*quit_)(int) = SIG_DFL;
  sigset_t saved_mask_{};
};

class ToolProcess : public ReliabilityFixture {
 protected:
  void SetUp() override {
    ReliabilityFixture::SetUp();
    for (const char* tool : {"decoder", "ffmpeg", "encoder"}) fs::copy_file(START_REPORT_TOOL, work_ / tool);
  }

  // Each tool of both routes' chains saw every signal at its default and
  // none blocked, and (unless SILKBRIDGE_CONFINE_TOOLS=0) ran confined.
  void expect_every_tool_clean() {
    const char* confine = std::getenv("SILKBRIDGE_CONFINE_TOOLS");
    const bool confined = confine == nullptr || std::string_view(confine) != "0";
    const std::string clean = std::string(" SigBlk:\t0000000000000000 SigIgn:\t0000000000000000") +
                              (confined ? " NoNewPrivs:\t1 Seccomp:\t2" : " NoNewPrivs:\t0 Seccomp:\t0");
    struct Case {
      std::string route, type;
      std::vector<std::string> chain;
    };
    for (const Case& c : {Case{"/silkto", "mp3", {"decoder", "ffmpeg"}}, Case{"/tosilk", "mp3", {"ffmpeg", "encoder"}}}) {
      SCOPED_TRACE(c.route);
      const std::optional<HttpResponse> reply = post_within(c.route, conversion_body(c.type, base64("upload")));
      ASSERT_TRUE(reply);
      std::string expected = "upload";
      for (const std::string& tool : c.chain) expected += fmt::format("|{}{}", tool, clean);
      EXPECT_EQ(unbase64(reply->body), expected);
    }
  }
};

// The service itself ignores SIGPIPE and blocks SIGINT and SIGTERM.
TEST_F(ToolProcess, ToolsStartWithEverySignalAtItsDefaultAndNoneBlocked) {
  start_service();
  expect_every_tool_clean();
}

TEST_F(ToolProcess, ToolsStartCleanAlsoWhenTheServiceWasStartedIgnoringAndBlockingSignals) {
  {
    const StartedWith start;
    start_service();
  }
  expect_every_tool_clean();
}

}  // namespace
}  // namespace silk::testing
