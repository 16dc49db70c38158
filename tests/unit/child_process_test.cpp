// The child process handle: it owns its child until it is reaped, ends a
// child it still owns, never signals a process that is not its child, and
// gives the child nothing of this process but the descriptors it is handed.
#include "support/process.hpp"

#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace silk::support {
namespace {

using namespace std::chrono_literals;
using unit_testing::ScratchDir;
using unit_testing::WorkingDirectory;
namespace fs = std::filesystem;

// Children sleep this long at most: a handle that fails to kill one makes a
// test wait that long, never until ctest's limit.
const std::vector<std::string> sleeper{"/bin/sleep", "4"};

// Standard output on a pipe.
SpawnOptions output_piped() {
  SpawnOptions options;
  options.standard_output = Redirect::pipe;
  return options;
}

ChildProcess started(const std::vector<std::string>& argv, const SpawnOptions& options = {}) {
  SpawnResult result = ChildProcess::spawn(argv, options);
  EXPECT_TRUE(result.child) << argv[0] << ": errno " << result.failure.error;
  return std::move(result.child);
}

// Whether `pid` is a child of this process, exited or not, that nobody has reaped.
bool unreaped(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// Whether `pid` is a child of this process that has not exited.
bool running(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

TEST(ChildProcess, EndingTheHandleKillsAndReapsItsChild) {
  pid_t pid = -1;
  const auto start = std::chrono::steady_clock::now();
  {
    const ChildProcess child = started(sleeper, output_piped());
    pid = child.id();
    ASSERT_TRUE(running(pid));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "the child was waited for, not killed";
  EXPECT_FALSE(unreaped(pid)) << "left a zombie";
}

TEST(ChildProcess, AMovedFromHandleOwnsNothing) {
  ChildProcess first = started(sleeper, output_piped());
  const pid_t pid = first.id();
  ChildProcess second;
  {
    ChildProcess moved(std::move(first));
    for (const ChildProcess* empty : {&first, &second}) {
      EXPECT_FALSE(*empty);
      EXPECT_EQ(empty->id(), -1);
      EXPECT_EQ(empty->output(), -1);
    }
    first.kill();
    first.wait_until_exited();
    EXPECT_TRUE(running(pid));
    second = std::move(moved);
  }
  // The handles it passed through have ended; the child has not.
  EXPECT_TRUE(running(pid));
  EXPECT_EQ(second.id(), pid);
  EXPECT_GE(second.output(), 0);

  // Moved onto a handle that owns a child, it ends that child.
  ChildProcess other = started(sleeper);
  const pid_t other_pid = other.id();
  other = std::move(second);
  EXPECT_FALSE(unreaped(other_pid));
  EXPECT_TRUE(running(pid));
  EXPECT_EQ(other.id(), pid);
}

// The next process this one starts gets `pid`, where the kernel lets us
// choose (root in its pid namespace). False when it does not.
bool next_pid_is(pid_t pid) {
  std::ofstream last("/proc/sys/kernel/ns_last_pid");
  last << pid - 1;
  last.flush();
  return last.good();
}

// A reaped child's pid may be handed to a stranger at once. Here the
// stranger is another child of this process, started under that very pid.
TEST(ChildProcess, KillingAReapedChildSignalsNobody) {
  ChildProcess reaped = started({"/bin/true"});
  const pid_t pid = reaped.id();
  EXPECT_EQ(reaped.reap().status, 0);
  EXPECT_FALSE(reaped);

  ChildProcess stranger;
  for (int attempt = 0; attempt < 50 && stranger.id() != pid; ++attempt) {
    if (!next_pid_is(pid)) GTEST_SKIP() << "cannot choose the next pid here";
    stranger = started(sleeper);
  }
  if (stranger.id() != pid) GTEST_SKIP() << "other processes kept taking pid " << pid;

  reaped.kill();
  std::string output;
  EXPECT_FALSE(stranger.collect_until_exited(output, std::chrono::steady_clock::now() + 300ms))
      << "the stranger was killed";
}

// A child that cannot exec reports why over a close-on-exec pipe, which
// stays open in it until execve whatever else it closes.
TEST(ChildProcess, AChildThatCannotExecSaysWhy) {
  const ScratchDir dir;
  const WorkingDirectory cwd(dir.path());
  silk::testing::write_file(dir.path() / "plain", "#!/bin/sh\nexit 0\n");
  fs::create_directory(dir.path() / "directory");
  struct Case {
    std::string path;
    int error;
  };
  const Case cases[] = {{"./missing", ENOENT}, {"./plain", EACCES}, {"./directory", EACCES}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const SpawnResult result = ChildProcess::spawn({c.path}, output_piped());
    EXPECT_FALSE(result.child);
    EXPECT_EQ(result.failure.error, c.error);
    EXPECT_FALSE(result.failure.confining);
  }
  // Nothing is left to reap.
  siginfo_t info{};
  EXPECT_EQ(::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT), -1);
}

TEST(ChildProcess, TheChildGetsNoDescriptorButItsStandardStreams) {
  // Opened without close-on-exec, as a library might.
  const int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 3);
  ChildProcess child =
      started({"/bin/sh", "-c", "ls /proc/$$/fd | tr '\\n' ' '"}, output_piped());
  std::string output;
  EXPECT_TRUE(child.collect_until_exited(output, std::chrono::steady_clock::now() + 10s));
  EXPECT_EQ(child.reap().status, 0);
  ::close(stray);
  EXPECT_EQ(output, "0 1 2 ");
}

// A service started with its standard streams closed (a daemon's start, a
// shell's `<&-`) opens the child's /dev/null or pipe on those very numbers:
// a descriptor already in its place must stay open across execve.
TEST(ChildProcess, AStreamAlreadyInItsPlaceStaysOpenInTheChild) {
  struct Case {
    std::string name;
    std::vector<int> closed;  // in this process while the child is spawned
  };
  const Case cases[] = {
      {"standard input closed", {STDIN_FILENO}},
      {"all three closed", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpawnOptions options = output_piped();
    options.standard_error = Redirect::pipe;
    // The child's pipe may take this process's own stream numbers: they are
    // put back, and the results told, only once the handle is gone.
    std::vector<int> saved;
    for (const int fd : c.closed) saved.push_back(::fcntl(fd, F_DUPFD_CLOEXEC, 10));
    for (const int fd : c.closed) ::close(fd);
    std::string output;
    bool spawned = false;
    bool exited = false;
    int status = -1;
    {
      SpawnResult result = ChildProcess::spawn(
          {"/bin/sh", "-c", "readlink /proc/$$/fd/0 || echo 'no input'; echo error-stream >&2"}, options);
      spawned = static_cast<bool>(result.child);
      exited = result.child.collect_until_exited(output, std::chrono::steady_clock::now() + 10s);
      status = result.child.reap().status;
    }
    for (std::size_t k = 0; k < c.closed.size(); ++k) {
      ::dup2(saved[k], c.closed[k]);
      ::close(saved[k]);
    }
    ASSERT_TRUE(spawned);
    EXPECT_TRUE(exited);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, "/dev/null\nerror-stream\n");
  }
}

}  // namespace
}  // namespace silk::support
