// Running tools as real child processes: error texts, captured streams,
// standard input, descriptors, and ending a running tool at a stop.
#include "conversion/tool_runner.hpp"

#include "conversion/job_registry.hpp"
#include "scratch_dir.hpp"
#include "testkit/environment_map.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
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

// Whether this run may confine tools: not under user-mode emulation (qemu
// refuses a guest's seccomp filter), where SILKBRIDGE_CONFINE_TOOLS=0 is set.
bool confinement_available() {
  // getenv gives null for an unset variable, which counts as confinement being available. The null
  // test must come first, as a std::string cannot be built from null.
  const char* setting = std::getenv("SILKBRIDGE_CONFINE_TOOLS");
  // Only the exact text "0" switches confinement off; an empty value leaves it on.
  return setting == nullptr || std::string(setting) != "0";
}

// A runner as the service makes it, with `limits`.
ProcessToolRunner confined_runner(ToolLimits limits) {
  // `limits` is a copy, so clearing `confine` does not touch the caller's. It has to be cleared: a
  // runner told to confine but given no confinement refuses to start its tools.
  if (!confinement_available()) {
    limits.confine = false;
    return ProcessToolRunner(limits);
  }
  std::string error;
  std::unique_ptr<support::Confinement> confinement = support::Confinement::build(error);
  // This function returns a value, so it cannot use a fatal assertion. After a failed build it
  // goes on with a null confinement, and the runs then fail rather than run unconfined.
  EXPECT_NE(confinement, nullptr) << error;
  return ProcessToolRunner(limits, std::move(confinement));
}

// Tools are started as "./tool", so the working directory must be the scratch directory. The
// members are built in the order declared, which gives cwd_ a dir_ to enter, and they are
// destroyed in reverse.
class ToolRun : public ::testing::Test {
 protected:
  // Writes ./tool with `body` and runs it.
  ToolOutcome run_script(const std::string& body, Capture capture = Capture::standard_error) {
    // The script replaces any earlier ./tool, so one test can call this repeatedly with different
    // bodies.
    silk::testing::write_script(dir_ / "tool", body);
    return run_tool(capture);
  }
  ToolOutcome run_tool(Capture capture = Capture::standard_error) {
    // The lease holds the job's name for the length of the run and is also the gate through which
    // the runner launches its child. That is how the registry can end a tool that is still
    // running.
    JobRegistry::Lease lease(registry_, registry_.acquire());
    return runner_.run({"./tool", {"first", "second"}, capture}, lease);
  }

  ScratchDir dir_;
  WorkingDirectory cwd_{dir_.path()};
  JobRegistry registry_;
  ProcessToolRunner runner_ = confined_runner({});
};

TEST_F(ToolRun, ExitStatusesAndSignalsBecomeErrorTexts) {
  struct Case {
    std::string body;
    std::optional<std::string> error;
  };
  // $$ is the shell's own pid, so those scripts end by the signal they name. SEGV and ABRT
  // normally dump core; "ulimit -c 0" prevents it, as the text would otherwise gain "(core
  // dumped)".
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
  // These are raw wait statuses: the low seven bits hold the signal, 0x80 marks a core dump, and
  // the next byte holds the exit status. So 7 << 8 is a plain exit with 7, and 0 is success, which
  // has no error text.
  EXPECT_EQ(support::wait_status_error(SIGABRT | 0x80), "signal: aborted (core dumped)");
  EXPECT_EQ(support::wait_status_error(SIGSEGV | 0x80), "signal: segmentation fault (core dumped)");
  EXPECT_EQ(support::wait_status_error(SIGSEGV), "signal: segmentation fault");
  EXPECT_EQ(support::wait_status_error(7 << 8), "exit status 7");
  EXPECT_EQ(support::wait_status_error(0), std::nullopt);
}

TEST_F(ToolRun, ToolThatDumpsCoreSaysSo) {
  const std::string core_pattern = silk::testing::read_file("/proc/sys/kernel/core_pattern");
  rlimit limit{};
  ::getrlimit(RLIMIT_CORE, &limit);
  // A hard limit of 0 cannot be raised by the script without privilege, and a pattern starting
  // with '|' hands the core to a program instead of writing a file.
  if (limit.rlim_max == 0 || core_pattern.empty() || core_pattern.front() == '|') {
    GTEST_SKIP() << "this machine dumps no core files the test can make";
  }
  const ToolOutcome outcome = run_script("ulimit -c unlimited; kill -ABRT $$");
  // Even past the checks above the kernel may decline to write a core, for example where the
  // pattern's directory is not writable. That says nothing about the runner, so the test is
  // skipped.
  if (outcome.error == "signal: aborted") GTEST_SKIP() << "no core was dumped";
  EXPECT_EQ(outcome.error, "signal: aborted (core dumped)");
}

TEST_F(ToolRun, ToolsThatCannotStartGiveForkExecErrors) {
  // The fixture's scratch directory has no ./tool yet, so this first start fails for a missing
  // file.
  EXPECT_EQ(run_tool().error, "fork/exec ./tool: no such file or directory");

  silk::testing::write_file(dir_ / "tool", "#!/bin/sh\nexit 0\n");
  // With no execute bit set at all, execve refuses the file even for root, so the result does not
  // depend on who runs the test.
  fs::permissions(dir_ / "tool", fs::perms::owner_read | fs::perms::owner_write);
  const ToolOutcome not_executable = run_tool();
  EXPECT_EQ(not_executable.error, "fork/exec ./tool: permission denied");
  EXPECT_EQ(not_executable.output, "");

  fs::remove(dir_ / "tool");
  fs::create_directory(dir_ / "tool");
  // A directory exists and may have its execute bits set, yet execve answers with the same
  // "permission denied".
  EXPECT_EQ(run_tool().error, "fork/exec ./tool: permission denied");
}

TEST_F(ToolRun, RunsTheToolByItsRelativePathWithItsArguments) {
  // printf repeats its format for each argument, so every word ends in '|' and an extra, missing
  // or split argument would show. It writes to standard error because that is what run_script
  // captures by default.
  const ToolOutcome outcome = run_script("printf '%s|' \"$0\" \"$@\" >&2");
  EXPECT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.output, "./tool|first|second|");
}

TEST_F(ToolRun, CollectsStandardErrorAloneOrBothStreamsInOrder) {
  // One shell writes the four pieces one after another, so their order is fixed. The exit status
  // of 4 shows that output is kept when the tool fails.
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
  // The original descriptor is duplicated before the body replaces number 0, otherwise nothing
  // would be left to restore.
  explicit StandardInputFrom(const fs::path& file) : saved_(::dup(STDIN_FILENO)) {
    // The close-on-exec flag stays with `fd`. dup2 does not copy it to number 0, so a child would
    // inherit the file as its standard input unless the runner replaces it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
  }
  // A copy would restore and close the same saved descriptor a second time.
  StandardInputFrom(const StandardInputFrom&) = delete;
  StandardInputFrom& operator=(const StandardInputFrom&) = delete;
  ~StandardInputFrom() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  // The standard input from before, owned by this object until its destructor puts it back.
  int saved_;
};

TEST_F(ToolRun, StandardInputIsTheNullDevice) {
  // The runner's own standard input is a file here: a tool inheriting it would show.
  silk::testing::write_file(dir_ / "input", "not for tools\n");
  const StandardInputFrom input(dir_ / "input");
  for (const Capture capture : {Capture::standard_error, Capture::combined_output}) {
    // The link is read through the shell's pid, so it names the descriptor the tool itself was
    // given. The null device ends at once and cat adds nothing; with the file inherited, its text
    // would follow.
    const ToolOutcome outcome = run_script("readlink /proc/$$/fd/0 >&2; cat >&2", capture);
    EXPECT_EQ(outcome.output, "/dev/null\n");
  }
}

TEST_F(ToolRun, CollectsMegabytesFromBothStreams) {
  // Five million bytes per stream is far more than a pipe holds. A runner that waited for the exit
  // before reading would hang, with the tool blocked in its write.
  silk::testing::write_file(dir_ / "o", std::string(5000000, 'o'));
  silk::testing::write_file(dir_ / "e", std::string(5000000, 'e'));
  const ToolOutcome outcome = run_script("cat o; cat e >&2; exit 1", Capture::combined_output);
  EXPECT_EQ(outcome.error, "exit status 1");
  // The first cat ends before the second starts, so all of 'o' must come before all of 'e'.
  EXPECT_EQ(outcome.output, std::string(5000000, 'o') + std::string(5000000, 'e'));
}

// The count includes the descriptor that the directory iteration itself opens. It is there on each
// call, so it cancels out when two counts are compared.
std::size_t own_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(ToolRun, LeavesNoDescriptorOpen) {
  silk::testing::write_script(dir_ / "tool", "echo out; echo err >&2; exit 2");
  const std::size_t before = own_descriptors();
  // 25 runs with each capture mode: a leak of even one descriptor per run would add up to a clear
  // difference.
  for (int round = 0; round < 50; ++round) {
    run_tool(round % 2 == 0 ? Capture::standard_error : Capture::combined_output);
  }
  // Without the file the remaining ten runs fail to start, which covers the clean-up on that path
  // too.
  fs::remove(dir_ / "tool");
  for (int round = 0; round < 10; ++round) run_tool();
  EXPECT_EQ(own_descriptors(), before);
}

TEST_F(ToolRun, EndingRunningJobsKillsTheToolAndCleansUp) {
  // The marker file tells the test that the tool is really running. exec then turns the shell into
  // the sleep, so the process that is killed is the one that sleeps.
  silk::testing::write_script(dir_ / "tool", "echo started > started; exec sleep 30");
  std::promise<int> job_name;
  // std::launch::async forces a thread of its own. A deferred call would not start before get(),
  // and the wait for the marker below would run out.
  std::future<ToolOutcome> running = std::async(std::launch::async, [&] {
    JobRegistry::Lease lease(registry_, registry_.acquire());
    // Published before the run, which returns only once the tool has ended.
    job_name.set_value(lease.name());
    return runner_.run({"./tool", {}, Capture::standard_error}, lease);
  });
  // Bounds the wait, so a tool that never starts fails the assertion below instead of hanging the
  // test.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!fs::exists(dir_ / "started") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(fs::exists(dir_ / "started"));

  std::vector<int> cleaned;
  // The callback receives the name of each job ended; with one job running, exactly its name is
  // expected.
  registry_.end_running_jobs([&](int name) { cleaned.push_back(name); });

  // Left alone the tool would sleep 30 s, so being ready within 10 s shows that it was killed.
  ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(running.get().error, "signal: killed");
  EXPECT_EQ(cleaned, std::vector<int>{job_name.get_future().get()});
  // Nothing starts after that.
  EXPECT_EQ(run_script("exit 0").error, "fork/exec ./tool: operation canceled");
}

// A tool stopped by a limit ends as a killed tool does, and says which limit.
class LimitedToolRun : public ToolRun {
 protected:
  // Builds a runner of its own for `limits` and leaves runner_ unused, but shares the fixture's
  // registry. The tool gets no arguments here.
  ToolOutcome run_limited(const ToolLimits& limits, const std::string& body) {
    silk::testing::write_script(dir_ / "tool", body);
    ProcessToolRunner runner = confined_runner(limits);
    JobRegistry::Lease lease(registry_, registry_.acquire());
    return runner.run({"./tool", {}, Capture::standard_error}, lease);
  }
};

// The tools sleep 5 s past a 1 s time-out: a time-out that never comes
// fails these tests then, not after a long sleep.
TEST_F(LimitedToolRun, AToolPastItsTimeIsKilled) {
  const auto start = std::chrono::steady_clock::now();
  // Only the time-out is named; the other limits keep their defaults. The text printed before the
  // sleep must survive the kill.
  const ToolOutcome outcome = run_limited({.timeout_seconds = 1}, "printf waiting >&2; exec sleep 5");
  // 4 s lies between the 1 s time-out and the 5 s sleep, which leaves a slow machine about 3 s of
  // slack.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  EXPECT_EQ(outcome.error, "signal: killed");
  EXPECT_EQ(outcome.limit, ToolLimit::time);
  EXPECT_EQ(outcome.output, "waiting");
}

TEST_F(LimitedToolRun, AToolThatClosesItsOutputAndHangsIsKilledToo) {
  const auto start = std::chrono::steady_clock::now();
  // With both streams closed the runner reaches the end of the output at once while the tool lives
  // on. The time-out must therefore also cover the wait for the exit, not just the reading.
  const ToolOutcome outcome = run_limited({.timeout_seconds = 1}, "exec 2>&- 1>&-; sleep 5");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  EXPECT_EQ(outcome.error, "signal: killed");
  EXPECT_EQ(outcome.limit, ToolLimit::time);
}

TEST_F(LimitedToolRun, AToolWritingMoreAudioThanAllowedIsStopped) {
  // One second of audio: 48,000 bytes and the 1 MiB margin, written out
  // here rather than taken from the limits under test.
  constexpr std::uint64_t allowed = 48'000 + (1 << 20);
  const ToolLimits limits{.max_audio_seconds = 1};
  // 48,000 + 1,048,576 = 1,096,576 bytes are allowed, and this file has one more.
  silk::testing::write_file(dir_ / "big", std::string(allowed + 1, 'a'));
  const ToolOutcome outcome = run_limited(limits, "cat big > out");
  // The kernel lets the file grow up to the limit and signals the write that would pass it, so the
  // file left behind holds exactly the allowed bytes.
  EXPECT_EQ(outcome.error, "signal: file size limit exceeded");
  EXPECT_EQ(outcome.limit, ToolLimit::output_size);
  EXPECT_EQ(fs::file_size(dir_ / "out"), allowed);

  // The limit itself is still allowed: a copy of exactly that size succeeds.
  silk::testing::write_file(dir_ / "big", std::string(allowed, 'a'));
  EXPECT_TRUE(run_limited(limits, "cat big > out").ok());
}

TEST_F(LimitedToolRun, AToolThatWantsTooMuchMemoryFails) {
  // Doubles a string until allocation fails.
  const ToolOutcome outcome = run_limited({.memory_mib = 64}, "s=x; while :; do s=$s$s; done");
  EXPECT_FALSE(outcome.ok());
  // The limit is checked rather than the error text, which is only shown if the check fails.
  EXPECT_EQ(outcome.limit, ToolLimit::memory) << *outcome.error << ": " << outcome.output;
}

TEST_F(LimitedToolRun, LimitsOfZeroAreOff) {
  const ToolLimits none{.max_audio_seconds = 0, .timeout_seconds = 0, .memory_mib = 0};
  silk::testing::write_file(dir_ / "big", std::string(200'000, 'a'));
  // Each zero would show if it were taken literally: no byte could be written, and a time-out of
  // no seconds would pass during the sleep.
  const ToolOutcome outcome = run_limited(none, "cat big > out; sleep 1.2");
  EXPECT_TRUE(outcome.ok()) << *outcome.error;
  EXPECT_EQ(outcome.limit, std::nullopt);
}

TEST_F(LimitedToolRun, AConfinedToolCannotConnectNorStartProcesses) {
  if (!confinement_available()) GTEST_SKIP() << "SILKBRIDGE_CONFINE_TOOLS=0: no confinement to check here";
  // `says` need only occur somewhere in the output, since the shell adds its own prefix to such
  // messages.
  struct Case {
    std::string body;
    std::string error;
    std::string says;
  };
  // bash gives up a script whose fork fails (exit status 254).
  const Case cases[] = {
      // Any address will do: the socket itself is refused.
      {"exec 3<>/dev/tcp/127.0.0.1/9098 || exit 7; echo connected >&2", "exit status 7", "Permission denied"},
      {"exec 3<>/dev/udp/127.0.0.1/53 || exit 7; echo connected >&2", "exit status 7", "Permission denied"},
      {"/bin/true || exit 7; echo started >&2", "exit status 254", "fork: Operation not permitted"},
      {"( exit 0 ) || exit 7; echo forked >&2", "exit status 254", "fork: Operation not permitted"},
      {"ulimit -n 1000 || exit 7; echo raised >&2", "exit status 7", "Operation not permitted"},
      {"ulimit -S -v 100000 || exit 7; echo lowered >&2", "exit status 7", "Operation not permitted"},
  };
  // In the scripts "|| exit 7" turns a refused step into a status of its own; without it the echo
  // that follows would end the script with 0. Where a fork is refused, bash leaves with 254 before
  // reaching that part.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const ToolOutcome outcome = run_limited({}, c.body);
    EXPECT_EQ(outcome.error, c.error) << outcome.output;
    EXPECT_NE(outcome.output.find(c.says), std::string::npos) << outcome.output;
  }
}

TEST_F(LimitedToolRun, AConfinedToolKeepsItsThreadsAndLocalSockets) {
  // Core file sizes stay open to change: sanitizer runtimes set them.
  EXPECT_TRUE(run_limited({}, "ulimit -c 0").ok());
  // The service's own tests run python3 seldom; any threaded program shows it.
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3 to start threads with";
  // A refused thread or socket pair raises an exception, which makes python3 exit with a failure,
  // so checking ok() is enough.
  silk::testing::write_file(dir_ / "threads.py",
                            "import socket, threading\n"
                            "t = threading.Thread(target=lambda: None); t.start(); t.join()\n"
                            "a, b = socket.socketpair(socket.AF_UNIX)\n");
  // exec replaces the shell with python3. Starting it as a second process would need a fork, which
  // confinement refuses.
  const ToolOutcome outcome = run_limited({}, "exec /usr/bin/python3 threads.py");
  EXPECT_TRUE(outcome.ok()) << *outcome.error << ": " << outcome.output;
}

// At most 64 descriptors: a confined tool gets numbers up to 63 and no more.
TEST_F(LimitedToolRun, AConfinedToolMayHoldSixtyFourDescriptorsAndNoMore) {
  // Where confinement is off (under qemu's user emulation, which also leaves
  // the child's descriptor limit unapplied), there is no confined run to check.
  if (!confinement_available()) GTEST_SKIP() << "SILKBRIDGE_CONFINE_TOOLS=0: no confined run to check here";
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3 to open descriptors with";
  // The script starts from 2, the last of the three standard descriptors, and never closes what it
  // opens. Each open takes the lowest free number, so `highest` ends one below the limit.
  silk::testing::write_file(dir_ / "descriptors.py",
                            "import errno, os, sys\n"
                            "highest = 2\n"
                            "try:\n"
                            "    while True: highest = max(highest, os.open('/dev/null', os.O_RDONLY))\n"
                            "except OSError as e:\n"
                            "    sys.stderr.write(f'{highest} {errno.errorcode[e.errno]}')\n");
  const ToolOutcome outcome = run_limited({}, "exec /usr/bin/python3 descriptors.py");
  EXPECT_TRUE(outcome.ok()) << outcome.error.value_or("") << ": " << outcome.output;
  // EMFILE is the process's own limit; a system-wide shortage would read ENFILE.
  EXPECT_EQ(outcome.output, "63 EMFILE");
}

TEST_F(LimitedToolRun, AToolIsNeverRunUnconfinedWithoutConfinementToHand) {
  silk::testing::write_script(dir_ / "tool", "exit 0");
  // The limits keep their default of confining, while the confinement handed over is null. The
  // runner must refuse the start, not drop the confinement.
  ProcessToolRunner runner(ToolLimits{}, nullptr);
  JobRegistry::Lease lease(registry_, registry_.acquire());
  EXPECT_EQ(runner.run({"./tool", {}, Capture::standard_error}, lease).error,
            "fork/exec ./tool: cannot confine the tool: invalid argument");
}

// The child sets its limits and installs its filter between clone and
// execve. Whatever the kernel refuses there fails the start with the reason,
// and the tool never runs, least of all unconfined.
TEST_F(LimitedToolRun, ALimitOrFilterTheKernelRefusesFailsTheStartAndTheToolNeverRuns) {
  silk::testing::write_script(dir_ / "tool", "touch ran");
  // An opcode BPF does not have: the kernel refuses the whole program.
  const auto refused = support::Confinement::from_instructions({support::FilterInstruction{0xffff, 0, 0, 0}});
  struct Case {
    std::string name;
    support::SpawnOptions options;
    std::string error;
  };
  // Each of the two options breaks one thing only, so each error has a single possible cause.
  support::SpawnOptions filtered;
  filtered.confinement = refused.get();
  support::SpawnOptions limited;
  // Beyond fs.nr_open, which not even root may raise the limit past.
  limited.limits.open_files = std::uint64_t{1} << 40;
  const Case cases[] = {
      {"filter", filtered, "fork/exec ./tool: cannot confine the tool: invalid argument"},
      {"open files", limited, "fork/exec ./tool: cannot confine the tool: operation not permitted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Spawns directly, without a runner, because the limit on open files is set in the spawn
    // options themselves.
    const support::SpawnResult started = support::ChildProcess::spawn({"./tool"}, c.options);
    EXPECT_FALSE(started.child);
    EXPECT_EQ(support::spawn_failure_text("./tool", started.failure), c.error);
    EXPECT_FALSE(fs::exists(dir_ / "ran"));
    // Removes the marker should the tool have run after all, so that one failing case does not
    // make the next one fail. Removing a missing file is no error.
    fs::remove(dir_ / "ran");
  }

  // And a job's run says so.
  ProcessToolRunner runner(ToolLimits{}, support::Confinement::from_instructions({support::FilterInstruction{0xffff, 0, 0, 0}}));
  // The runner launches through a lease, so this covers the path a real job takes to the same
  // refusal.
  JobRegistry::Lease lease(registry_, registry_.acquire());
  const ToolOutcome outcome = runner.run({"./tool", {}, Capture::standard_error}, lease);
  EXPECT_EQ(outcome.error, "fork/exec ./tool: cannot confine the tool: invalid argument");
  EXPECT_FALSE(fs::exists(dir_ / "ran"));
}

TEST(ToolLimitsFromEnvironment, DefaultsZeroesAndARangeOfTheirOwn) {
  const auto read = [](const testing::Environment& environment) {
    return read_tool_limits(testing::lookup_in(environment));
  };
  const auto defaults = read({});
  ASSERT_TRUE(std::holds_alternative<ToolLimits>(defaults));
  const ToolLimits& d = std::get<ToolLimits>(defaults);
  EXPECT_EQ(d.max_audio_seconds, 3600u);
  // 3600 s at 48,000 bytes each are 172,800,000 bytes; with the 1 MiB margin that makes
  // 173,848,576.
  EXPECT_EQ(d.output_bytes(), 3600u * 48000 + (1u << 20));
  EXPECT_EQ(d.timeout(), std::chrono::seconds(300));
  EXPECT_EQ(d.memory_mib, 1024u);
  EXPECT_TRUE(d.confine);
  // Confinement is on by default, and 64 is the bound on descriptors that comes with it.
  EXPECT_EQ(d.process_limits().open_files, 64u);

  const auto zeroes = read({{"SILKBRIDGE_MAX_AUDIO_SECONDS", "0"},
                            {"SILKBRIDGE_TOOL_TIMEOUT", "0"},
                            {"SILKBRIDGE_TOOL_MEMORY", "0"},
                            {"SILKBRIDGE_CONFINE_TOOLS", "0"}});
  ASSERT_TRUE(std::holds_alternative<ToolLimits>(zeroes));
  const ToolLimits& z = std::get<ToolLimits>(zeroes);
  EXPECT_EQ(z.output_bytes(), 0u);
  // No time-out at all, as opposed to one of zero seconds.
  EXPECT_EQ(z.timeout(), std::nullopt);
  EXPECT_EQ(z.process_limits().data_bytes, 0u);
  EXPECT_FALSE(z.confine);

  // One more than the largest value, 1 << 20 = 1048576 MiB.
  const auto bad = read({{"SILKBRIDGE_TOOL_MEMORY", "1048577"}});
  ASSERT_TRUE(std::holds_alternative<support::SettingRefusal>(bad));
  EXPECT_EQ(std::get<support::SettingRefusal>(bad).line,
            R"(SILKBRIDGE_TOOL_MEMORY="1048577": expected a whole number of MiB from 0 to 1048576)");
}

}  // namespace
}  // namespace silk::conversion
