// ProcessToolRunner on POSIX: posix_spawn with explicit redirections.
#include "conversion/tool_runner.hpp"

#include "support/child_wait.hpp"
#include "support/error_text.hpp"
#include "support/posix_io.hpp"
#include "support/unique_fd.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace silk::conversion {
namespace {

// The spawn settings of a tool: redirections, and a clean signal state (the
// service blocks and ignores signals the tool must see as usual).
class SpawnSettings {
 public:
  SpawnSettings(Capture capture, int pipe_write_end) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (capture == Capture::standard_error) {
      posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions_, pipe_write_end, STDOUT_FILENO);
    }
    posix_spawn_file_actions_adddup2(&actions_, pipe_write_end, STDERR_FILENO);

    posix_spawnattr_init(&attributes_);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes_, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }

  // A pid, or -errno.
  pid_t spawn(const ToolCall& call) const {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(call.path.c_str()));
    for (const std::string& arg : call.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, call.path.c_str(), &actions_, &attributes_, argv.data(), environ);
    return error == 0 ? pid : -error;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

}  // namespace

std::string signal_description(int signal) {
  static constexpr std::array<const char*, 32> names = {
      "",
      "hangup",
      "interrupt",
      "quit",
      "illegal instruction",
      "trace/breakpoint trap",
      "aborted",
      "bus error",
      "floating point exception",
      "killed",
      "user defined signal 1",
      "segmentation fault",
      "user defined signal 2",
      "broken pipe",
      "alarm clock",
      "terminated",
      "stack fault",
      "child exited",
      "continued",
      "stopped (signal)",
      "stopped",
      "stopped (tty input)",
      "stopped (tty output)",
      "urgent I/O condition",
      "CPU time limit exceeded",
      "file size limit exceeded",
      "virtual timer expired",
      "profiling timer expired",
      "window changed",
      "I/O possible",
      "power failure",
      "bad system call",
  };
  if (signal > 0 && signal < static_cast<int>(names.size())) return names[static_cast<std::size_t>(signal)];
  return fmt::format("signal {}", signal);
}

std::optional<std::string> wait_status_error(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return std::nullopt;
    return fmt::format("exit status {}", WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return fmt::format("signal: {}{}", signal_description(WTERMSIG(status)),
                       WCOREDUMP(status) ? " (core dumped)" : "");
  }
  return fmt::format("exit status {}", status);
}

ToolOutcome ProcessToolRunner::run(const ToolCall& call, ChildGate& gate) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return {fmt::format("fork/exec {}: {}", call.path, support::lower_case_error_text(errno)), {}, {}};
  }
  support::UniqueFd read_end(ends[0]);
  support::UniqueFd write_end(ends[1]);

  const SpawnSettings settings(call.capture, write_end.get());
  const pid_t child = gate.launch([&] { return settings.spawn(call); });
  write_end.reset();
  if (child < 0) return {fmt::format("fork/exec {}: {}", call.path, support::lower_case_error_text(-child)), {}, {}};

  ToolOutcome outcome;
  // What a tool wrote before a read failed is all there is of its output.
  support::read_to_end(read_end.get(), outcome.output);
  support::wait_until_exited(child);
  outcome.error = wait_status_error(gate.reap(child));
  return outcome;
}

}  // namespace silk::conversion
