// Running tools as real child processes: error texts, captured streams,
// standard input, descriptors, and ending a running tool at a stop.
#include "conversion/tool_runner.hpp"

#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace silk::conversion {
namespace {

using namespace std::chrono_literals;
using unit_testing::ScratchDir;
using unit_testing::WorkingDirectory;
namespace fs = std::filesystem;

class ToolRun : public ::testing::Test {
 protected:
  // Writes ./tool with `body` and runs it.
  ToolOutcome run_script(const std::string& body, Capture capture = Capture::standard_error) {
    silk::testing::write_script(dir_ / "tool", body);
    return run_tool(capture);
  }
  ToolOutcome run_tool(Capture capture = Capture::standard_error) {
    JobRegistry::Lease lease(registry_, registry_.acquire());
    return runner_.run({"./tool", {"first", "second"}, capture}, lease);
  }

  ScratchDir dir_;
  WorkingDirectory cwd_{dir_.path()};
  JobRegistry registry_;
  ProcessToolRunner runner_;
};

TEST_F(ToolRun, ExitStatusesAndSignalsBecomeErrorTexts) {
  struct Case {
    std::string body;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"exit 0", std::nullopt},
      {"exit 1", "exit status 1"},
      {"exit 3", "exit status 3"},
      {"exit 255", "exit status 255"},
      {"kill -KILL $$", "signal: killed"},
      {"kill -TERM $$", "signal: terminated"},
      {"kill -INT $$", "signal: interrupt"},
      {"kill -PIPE $$", "signal: broken pipe"},
      {"ulimit -c 0; kill -SEGV $$", "signal: segmentation fault"},
      {"ulimit -c 0; kill -ABRT $$", "signal: aborted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(run_script(c.body).error, c.error);
  }
}

TEST(WaitStatusError, NamesCoreDumps) {
  EXPECT_EQ(wait_status_error(SIGABRT | 0x80), "signal: aborted (core dumped)");
  EXPECT_EQ(wait_status_error(SIGSEGV | 0x80), "signal: segmentation fault (core dumped)");
  EXPECT_EQ(wait_status_error(SIGSEGV), "signal: segmentation fault");
  EXPECT_EQ(wait_status_error(7 << 8), "exit status 7");
  EXPECT_EQ(wait_status_error(0), std::nullopt);
}

TEST_F(ToolRun, ToolThatDumpsCoreSaysSo) {
  const std::string core_pattern = silk::testing::read_file("/proc/sys/kernel/core_pattern");
  rlimit limit{};
  ::getrlimit(RLIMIT_CORE, &limit);
  if (limit.rlim_max == 0 || core_pattern.empty() || core_pattern.front() == '|') {
    GTEST_SKIP() << "this machine dumps no core files the test can make";
  }
  const ToolOutcome outcome = run_script("ulimit -c unlimited; kill -ABRT $$");
  if (outcome.error == "signal: aborted") GTEST_SKIP() << "no core was dumped";
  EXPECT_EQ(outcome.error, "signal: aborted (core dumped)");
}

TEST_F(ToolRun, ToolsThatCannotStartGiveForkExecErrors) {
  EXPECT_EQ(run_tool().error, "fork/exec ./tool: no such file or directory");

  silk::testing::write_file(dir_ / "tool", "#!/bin/sh\nexit 0\n");
  fs::permissions(dir_ / "tool", fs::perms::owner_read | fs::perms::owner_write);
  const ToolOutcome not_executable = run_tool();
  EXPECT_EQ(not_executable.error, "fork/exec ./tool: permission denied");
  EXPECT_EQ(not_executable.output, "");

  fs::remove(dir_ / "tool");
  fs::create_directory(dir_ / "tool");
  EXPECT_EQ(run_tool().error, "fork/exec ./tool: permission denied");
}

TEST_F(ToolRun, RunsTheToolByItsRelativePathWithItsArguments) {
  const ToolOutcome outcome = run_script("printf '%s|' \"$0\" \"$@\" >&2");
  EXPECT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.output, "./tool|first|second|");
}

TEST_F(ToolRun, CollectsStandardErrorAloneOrBothStreamsInOrder) {
  const std::string body = "printf o1; printf e1 >&2; printf o2; printf e2 >&2; exit 4";
  const ToolOutcome separate = run_script(body, Capture::standard_error);
  EXPECT_EQ(separate.output, "e1e2");
  EXPECT_EQ(separate.error, "exit status 4");
  const ToolOutcome combined = run_script(body, Capture::combined_output);
  EXPECT_EQ(combined.output, "o1e1o2e2");
  EXPECT_EQ(combined.error, "exit status 4");
}

// Points this process's standard input at a file until the end of the scope.
class StandardInputFrom {
 public:
  explicit StandardInputFrom(const fs::path& file) : saved_(::dup(STDIN_FILENO)) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
  }
  StandardInputFrom(const StandardInputFrom&) = delete;
  StandardInputFrom& operator=(const StandardInputFrom&) = delete;
  ~StandardInputFrom() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST_F(ToolRun, StandardInputIsTheNullDevice) {
  // The runner's own standard input is a file here: a tool inheriting it would show.
  silk::testing::write_file(dir_ / "input", "not for tools\n");
  const StandardInputFrom input(dir_ / "input");
  for (const Capture capture : {Capture::standard_error, Capture::combined_output}) {
    const ToolOutcome outcome = run_script("readlink /proc/$$/fd/0 >&2; cat >&2", capture);
    EXPECT_EQ(outcome.output, "/dev/null\n");
  }
}

TEST_F(ToolRun, CollectsMegabytesFromBothStreams) {
  const ToolOutcome outcome = run_script(
      "head -c 5000000 /dev/zero | tr '\\0' o; head -c 5000000 /dev/zero | tr '\\0' e >&2; exit 1",
      Capture::combined_output);
  EXPECT_EQ(outcome.error, "exit status 1");
  EXPECT_EQ(outcome.output, std::string(5000000, 'o') + std::string(5000000, 'e'));
}

std::size_t own_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(ToolRun, LeavesNoDescriptorOpen) {
  silk::testing::write_script(dir_ / "tool", "echo out; echo err >&2; exit 2");
  const std::size_t before = own_descriptors();
  for (int round = 0; round < 50; ++round) {
    run_tool(round % 2 == 0 ? Capture::standard_error : Capture::combined_output);
  }
  fs::remove(dir_ / "tool");
  for (int round = 0; round < 10; ++round) run_tool();
  EXPECT_EQ(own_descriptors(), before);
}

TEST_F(ToolRun, EndingRunningJobsKillsTheToolAndCleansUp) {
  silk::testing::write_script(dir_ / "tool", "echo started > started; exec sleep 30");
  std::promise<int> job_name;
  std::future<ToolOutcome> running = std::async(std::launch::async, [&] {
    JobRegistry::Lease lease(registry_, registry_.acquire());
    job_name.set_value(lease.name());
    return runner_.run({"./tool", {}, Capture::standard_error}, lease);
  });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!fs::exists(dir_ / "started") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(fs::exists(dir_ / "started"));

  std::vector<int> cleaned;
  registry_.end_running_jobs([&](int name) { cleaned.push_back(name); });

  ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(running.get().error, "signal: killed");
  EXPECT_EQ(cleaned, std::vector<int>{job_name.get_future().get()});
  // Nothing starts after that.
  EXPECT_EQ(run_script("exit 0").error, "fork/exec ./tool: operation canceled");
}

}  // namespace
}  // namespace silk::conversion
