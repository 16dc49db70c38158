// Child processes on Linux: fork, then in the child only async-signal-safe
// calls (the service is multithreaded) up to execve; a failure on the way is
// sent back through a close-on-exec pipe.
#include "support/process.hpp"

#include "support/error_text.hpp"
#include "support/posix_io.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace silk::support {
namespace {

// What the child sends its parent when it cannot exec.
struct ChildReport {
  int error = 0;
  int confining = 0;
};

[[noreturn]] void fail_in_child(int report_fd, int error, bool confining) {
  const ChildReport report{error, confining ? 1 : 0};
  [[maybe_unused]] const ssize_t written = ::write(report_fd, &report, sizeof report);
  ::_exit(127);
}

bool set_limit(int resource, std::uint64_t value) {
  if (value == 0) return true;
  const rlimit limit{value, value};
  return ::setrlimit(resource, &limit) == 0;
}

// dup2, except that a descriptor already in place loses close-on-exec.
bool place(int fd, int target) {
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, target) == target;
}

// The child's side, between fork and execve.
[[noreturn]] void become(char* const* argv, const SpawnOptions& options, int null_fd, int pipe_fd,
                         int report_fd) {
  const int output = options.standard_output == Redirect::pipe ? pipe_fd : null_fd;
  const int error = options.standard_error == Redirect::pipe ? pipe_fd : null_fd;
  if (!place(null_fd, STDIN_FILENO) || !place(output, STDOUT_FILENO) || !place(error, STDERR_FILENO)) {
    fail_in_child(report_fd, errno, false);
  }
  // Signals the service blocks or ignores, the tool sees as usual.
  for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGXFSZ}) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(signal, &action, nullptr);
  }
  const ProcessLimits& limits = options.limits;
  if (!set_limit(RLIMIT_FSIZE, limits.file_size_bytes) || !set_limit(RLIMIT_DATA, limits.data_bytes) ||
      !set_limit(RLIMIT_NOFILE, limits.open_files)) {
    fail_in_child(report_fd, errno, true);
  }
  if (options.confinement != nullptr) {
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &options.confinement->program()) != 0) {
      fail_in_child(report_fd, errno, true);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(argv[0], argv, environ);
  fail_in_child(report_fd, errno, false);
}

// All signals blocked in this thread for a scope: no handler of the service
// may run in the child before it has reset them.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &saved_);
  }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;
  ~AllSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

SpawnResult failed(int error, bool confining = false) { return {std::nullopt, {error, confining}}; }

// Waits for the child's report: none (end of file) once it has exec'd.
std::optional<ChildReport> read_report(int report_fd) {
  ChildReport report;
  const ssize_t got = read_some(report_fd, &report, sizeof report);
  if (got == static_cast<ssize_t>(sizeof report)) return report;
  return std::nullopt;
}

}  // namespace

SpawnResult spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  std::vector<char*> arguments;
  for (const std::string& arg : argv) arguments.push_back(const_cast<char*>(arg.c_str()));
  arguments.push_back(nullptr);

  const UniqueFd null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null_device) return failed(errno);
  int ends[2];
  UniqueFd read_end;
  UniqueFd write_end;
  if (options.standard_output == Redirect::pipe || options.standard_error == Redirect::pipe) {
    if (::pipe2(ends, O_CLOEXEC) != 0) return failed(errno);
    read_end.reset(ends[0]);
    write_end.reset(ends[1]);
  }
  if (::pipe2(ends, O_CLOEXEC) != 0) return failed(errno);
  UniqueFd report_read(ends[0]);
  UniqueFd report_write(ends[1]);

  pid_t pid = -1;
  {
    const AllSignalsBlocked blocked;
    pid = ::fork();
    if (pid == 0) become(arguments.data(), options, null_device.get(), write_end.get(), report_write.get());
  }
  if (pid < 0) return failed(errno);
  report_write.reset();
  write_end.reset();
  if (const std::optional<ChildReport> report = read_report(report_read.get())) {
    reap(pid);
    return failed(report->error, report->confining != 0);
  }
  return {Spawned{pid, std::move(read_end)}, {}};
}

std::string spawn_failure_text(const std::string& path, const SpawnFailure& failure) {
  if (failure.confining) {
    return fmt::format("fork/exec {}: cannot confine the tool: {}", path, lower_case_error_text(failure.error));
  }
  return fmt::format("fork/exec {}: {}", path, lower_case_error_text(failure.error));
}

namespace {

// A descriptor that becomes readable when `child` exits, if the kernel has them.
UniqueFd open_pidfd(pid_t child) {
#ifdef SYS_pidfd_open
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
#else
  (void)child;
  return UniqueFd();
#endif
}

bool has_exited(pid_t child) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT | WNOHANG) < 0) {
    if (errno != EINTR) return true;  // nothing left to wait for
  }
  return info.si_pid == child;
}

int milliseconds_until(std::optional<std::chrono::steady_clock::time_point> deadline, int longest) {
  if (!deadline) return longest;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, longest));
}

}  // namespace

bool collect_until_exited(pid_t child, int output, std::string& collected,
                          std::optional<std::chrono::steady_clock::time_point> deadline) {
  const UniqueFd exited = open_pidfd(child);
  // Without a pidfd (old kernels, some emulators) the exit is polled for.
  const int longest_wait = exited ? 60'000 : 20;
  bool reading = output >= 0;
  std::array<char, 65536> buffer;
  for (;;) {
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return has_exited(child);
    if (!reading && !exited && has_exited(child)) return true;
    std::array<pollfd, 2> watched{};
    nfds_t count = 0;
    if (reading) watched[count++] = {output, POLLIN, 0};
    if (exited) watched[count++] = {exited.get(), POLLIN, 0};
    const int wait = milliseconds_until(deadline, longest_wait);
    const int ready = count == 0 ? (::poll(nullptr, 0, wait), 0) : ::poll(watched.data(), count, wait);
    if (ready < 0 && errno != EINTR) return (wait_until_exited(child), true);
    if (reading && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t got = read_some(output, buffer.data(), buffer.size());
      // What a tool wrote before a read failed is all there is of its output.
      if (got > 0) collected.append(buffer.data(), static_cast<std::size_t>(got));
      if (got <= 0) reading = false;
      continue;
    }
    // The child is gone: what is left in the pipe is read before returning,
    // unless another process still holds its write end.
    if (exited && (watched[count - 1].revents & POLLIN) != 0) {
      if (reading) {
        pollfd pending{output, POLLIN, 0};
        while (::poll(&pending, 1, 0) > 0 && (pending.revents & (POLLIN | POLLHUP)) != 0) {
          const ssize_t got = read_some(output, buffer.data(), buffer.size());
          if (got <= 0) break;
          collected.append(buffer.data(), static_cast<std::size_t>(got));
        }
      }
      return true;
    }
  }
}

void wait_until_exited(pid_t child) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

void kill_child(pid_t child) { ::kill(child, SIGKILL); }

ExitInfo reap(pid_t child) {
  ExitInfo info;
  rusage usage{};
  while (::wait4(child, &info.status, 0, &usage) < 0 && errno == EINTR) {
  }
  info.peak_memory = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
  return info;
}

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

}  // namespace silk::support
