// Child processes on Linux: started with clone(CLONE_VM | CLONE_VFORK), as
// glibc's posix_spawn starts them, so that nothing of the service is copied.
// The child shares the service's memory and runs on a stack of its own while
// the calling thread waits; up to execve it makes raw system calls only (no
// allocation, no lock, no errno of its own, no lazy binding: the binaries are
// linked with -z now). A failure on the way is sent back through a
// close-on-exec pipe, which also works where clone is emulated with fork
// (qemu user emulation). The child is then known by a pidfd, which cannot
// come to mean another process, as a pid can once reaped.
#include "support/process.hpp"

#include "support/error_text.hpp"
#include "support/posix_io.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace silk::support {
namespace {

// What the child sends its parent when it cannot exec.
struct ChildReport {
  int error = 0;
  int confining = 0;
};

// Everything the child needs, made ready by the parent before the clone.
struct ChildPlan {
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int input = -1;
  int output = -1;
  int error = -1;
  int report = -1;
  ProcessLimits limits;
  const sock_fprog* confinement = nullptr;
};

// The kernel's own struct sigaction. All zeros is SIG_DFL with no flags and
// nothing masked, whatever the architecture puts between its members.
struct KernelSigaction {
  unsigned long handler = 0;
  unsigned long flags = 0;
  unsigned long restorer = 0;
  unsigned long mask = 0;
};
constexpr unsigned long kernel_sigset_size = sizeof(unsigned long);
constexpr int kernel_last_signal = 64;

// The child's functions run with the parent thread's sanitizer state, which
// they must not touch. (syscall() sets errno of the thread that cloned: the
// child reads it before that thread resumes.)
#define SILK_CHILD_NO_SANITIZE __attribute__((no_sanitize("address", "thread", "undefined")))

[[noreturn]] SILK_CHILD_NO_SANITIZE void fail_in_child(int report_fd, int error, bool confining) {
  const ChildReport report{error, confining ? 1 : 0};
  ::syscall(SYS_write, report_fd, &report, sizeof report);
  for (;;) ::syscall(SYS_exit_group, 127);
}

SILK_CHILD_NO_SANITIZE bool set_limit(int resource, std::uint64_t value) {
  if (value == 0) return true;
  const rlimit limit{value, value};
  return ::syscall(SYS_prlimit64, 0, resource, &limit, nullptr) == 0;
}

// dup2, except that a descriptor already in place loses close-on-exec.
SILK_CHILD_NO_SANITIZE bool place(int fd, int target) {
  if (fd == target) return ::syscall(SYS_fcntl, fd, F_SETFD, 0) == 0;
  return ::syscall(SYS_dup3, fd, target, 0) == target;
}

// The child's side, between clone and execve.
[[noreturn]] SILK_CHILD_NO_SANITIZE void become(const ChildPlan& plan) {
  if (!place(plan.input, STDIN_FILENO) || !place(plan.output, STDOUT_FILENO) || !place(plan.error, STDERR_FILENO)) {
    fail_in_child(plan.report, errno, false);
  }
  // Every other descriptor closes at execve, the report pipe's included, even
  // one a library opened without close-on-exec. The service opens its own
  // close-on-exec, so a kernel without close_range (before 5.11) loses nothing.
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  // Every signal is at its default in the tool: those the service ignores
  // (SIGPIPE) and those it was started ignoring (nohup's SIGHUP) alike.
  // Handled ones are reset by execve itself.
  const KernelSigaction default_action;
  for (int signal = 1; signal <= kernel_last_signal; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    ::syscall(SYS_rt_sigaction, signal, &default_action, nullptr, kernel_sigset_size);
  }
  const ProcessLimits& limits = plan.limits;
  if (!set_limit(RLIMIT_FSIZE, limits.file_size_bytes) || !set_limit(RLIMIT_DATA, limits.data_bytes) ||
      !set_limit(RLIMIT_NOFILE, limits.open_files)) {
    fail_in_child(plan.report, errno, true);
  }
  if (plan.confinement != nullptr) {
    if (::syscall(SYS_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::syscall(SYS_prctl, PR_SET_SECCOMP, SECCOMP_MODE_FILTER, plan.confinement) != 0) {
      fail_in_child(plan.report, errno, true);
    }
  }
  const unsigned long no_signals = 0;
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &no_signals, nullptr, kernel_sigset_size);
  ::syscall(SYS_execve, plan.argv[0], plan.argv, plan.envp);
  fail_in_child(plan.report, errno, false);
}

[[maybe_unused]] SILK_CHILD_NO_SANITIZE int child_main(void* plan) { become(*static_cast<const ChildPlan*>(plan)); }

// The child's stack, with a guard page below it. A few kilobytes are used;
// the rest is only reserved.
class ChildStack {
 public:
  static constexpr std::size_t size = 64 * 1024;
  static constexpr std::size_t guard = 4096;
  ChildStack()
      : base_(::mmap(nullptr, size + guard, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1,
                     0)) {
    if (base_ == MAP_FAILED) return;
    if (::mprotect(static_cast<char*>(base_) + guard, size, PROT_READ | PROT_WRITE) != 0) {
      ::munmap(base_, size + guard);
      base_ = MAP_FAILED;
    }
  }
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;
  ~ChildStack() {
    if (base_ != MAP_FAILED) ::munmap(base_, size + guard);
  }
  explicit operator bool() const { return base_ != MAP_FAILED; }
  // Stacks grow down on every architecture this builds for.
  void* top() const { return static_cast<char*>(base_) + guard + size; }

 private:
  void* base_;
};

// All signals blocked in this thread for a scope: no handler of the service
// may run in the child, which shares the service's memory, before execve.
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

SpawnResult failed(int error, bool confining = false) { return {{}, {error, confining}}; }

// Waits for the child's report: none (end of file) once it has exec'd.
std::optional<ChildReport> read_report(int report_fd) {
  ChildReport report;
  const ssize_t got = read_some(report_fd, &report, sizeof report);
  if (got == static_cast<ssize_t>(sizeof report)) return report;
  return std::nullopt;
}

#if defined(__SANITIZE_THREAD__)
#define SILK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SILK_THREAD_SANITIZER 1
#endif
#endif

// The child's pid, or -1 with `error` set. The calling thread resumes once
// the child has exec'd or exited.
pid_t start_child(ChildPlan& plan, int& error) {
#ifdef SILK_THREAD_SANITIZER
  // ThreadSanitizer cannot follow a child that shares the service's memory:
  // the lock state it keeps for the calling thread comes back wrong, and it
  // reports races under one mutex. Under it the child is forked, which it
  // understands; the child's side is the same code.
  const AllSignalsBlocked blocked;
  const pid_t pid = ::fork();
  if (pid == 0) become(plan);
  error = errno;
  return pid;
#else
  const ChildStack stack;
  if (!stack) {
    error = errno;
    return -1;
  }
  const AllSignalsBlocked blocked;
  const pid_t pid = ::clone(child_main, stack.top(), CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
  error = errno;
  return pid;
#endif
}

}  // namespace

SpawnResult ChildProcess::spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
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

  sock_fprog program{};
  if (options.confinement != nullptr) {
    const std::vector<FilterInstruction>& instructions = options.confinement->instructions();
    program.len = static_cast<unsigned short>(instructions.size());
    // The same layout (checked where the program is built); only the kernel reads it.
    program.filter = reinterpret_cast<sock_filter*>(const_cast<FilterInstruction*>(instructions.data()));
  }
  ChildPlan plan{
      .argv = arguments.data(),
      .envp = environ,
      .input = null_device.get(),
      .output = options.standard_output == Redirect::pipe ? write_end.get() : null_device.get(),
      .error = options.standard_error == Redirect::pipe ? write_end.get() : null_device.get(),
      .report = report_write.get(),
      .limits = options.limits,
      .confinement = options.confinement != nullptr ? &program : nullptr,
  };
  int error = 0;
  const pid_t pid = start_child(plan, error);
  if (pid < 0) return failed(error);
  report_write.reset();
  write_end.reset();
  ChildProcess child(pid, std::move(read_end));
  if (const std::optional<ChildReport> report = read_report(report_read.get())) {
    child.reap();
    return failed(report->error, report->confining != 0);
  }
  return {std::move(child), {}};
}

std::string spawn_failure_text(const std::string& path, const SpawnFailure& failure) {
  if (failure.confining) {
    return fmt::format("fork/exec {}: cannot confine the tool: {}", path, lower_case_error_text(failure.error));
  }
  return fmt::format("fork/exec {}: {}", path, lower_case_error_text(failure.error));
}

namespace {

// A descriptor that becomes readable when `child` exits and that signals
// reach it through, if the kernel has them.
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

ChildProcess::ChildProcess(pid_t pid, UniqueFd output) : pid_(pid), pidfd_(open_pidfd(pid)), output_(std::move(output)) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::move(other.pidfd_)), output_(std::move(other.output_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    end();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    output_ = std::move(other.output_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { end(); }

void ChildProcess::end() {
  if (!*this) return;
  kill();
  reap();
}

bool ChildProcess::collect_until_exited(std::string& collected,
                                        std::optional<std::chrono::steady_clock::time_point> deadline) const {
  if (!*this) return true;
  // Without a pidfd (old kernels, some emulators) the exit is polled for.
  const int longest_wait = pidfd_ ? 60'000 : 20;
  const int output = output_.get();
  bool reading = output >= 0;
  std::array<char, 65536> buffer;
  for (;;) {
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return has_exited(pid_);
    if (!reading && !pidfd_ && has_exited(pid_)) return true;
    std::array<pollfd, 2> watched{};
    nfds_t count = 0;
    if (reading) watched[count++] = {output, POLLIN, 0};
    if (pidfd_) watched[count++] = {pidfd_.get(), POLLIN, 0};
    const int wait = milliseconds_until(deadline, longest_wait);
    const int ready = count == 0 ? (::poll(nullptr, 0, wait), 0) : ::poll(watched.data(), count, wait);
    if (ready < 0 && errno != EINTR) return (wait_until_exited(), true);
    if (reading && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t got = read_some(output, buffer.data(), buffer.size());
      // What a tool wrote before a read failed is all there is of its output.
      if (got > 0) collected.append(buffer.data(), static_cast<std::size_t>(got));
      if (got <= 0) reading = false;
      continue;
    }
    // The child is gone: what is left in the pipe is read before returning,
    // unless another process still holds its write end.
    if (pidfd_ && (watched[count - 1].revents & POLLIN) != 0) {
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

void ChildProcess::wait_until_exited() const {
  if (!*this) return;
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

void ChildProcess::kill() const {
  if (!*this) return;
#ifdef SYS_pidfd_send_signal
  if (pidfd_) {
    ::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0);
    return;
  }
#endif
  // Unreaped, so the pid is still the child's.
  ::kill(pid_, SIGKILL);
}

ExitInfo ChildProcess::reap() {
  ExitInfo info;
  if (!*this) return info;
  rusage usage{};
  while (::wait4(pid_, &info.status, 0, &usage) < 0 && errno == EINTR) {
  }
  info.peak_memory = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
  pid_ = -1;
  pidfd_.reset();
  output_.reset();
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
