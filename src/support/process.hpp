// Child processes: started from an argv vector (never through a shell) with
// explicit redirections, resource limits and confinement; waited for with a
// deadline, killed, reaped, and their ends put into words.
#pragma once

#include "support/confinement.hpp"
#include "support/unique_fd.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace silk::support {

// Where a child's standard output or error goes. Both streams sent to
// `pipe` share one pipe, in the order the child writes them.
enum class Redirect { null, pipe };

// Hard limits of the child; 0 leaves a limit as the parent has it.
struct ProcessLimits {
  std::uint64_t file_size_bytes = 0;  // RLIMIT_FSIZE: passing it raises SIGXFSZ
  std::uint64_t data_bytes = 0;       // RLIMIT_DATA: allocations beyond it fail
  std::uint64_t open_files = 0;       // RLIMIT_NOFILE
};

struct SpawnOptions {
  Redirect standard_output = Redirect::null;
  Redirect standard_error = Redirect::null;
  ProcessLimits limits;
  const Confinement* confinement = nullptr;  // none: runs unconfined
};

struct SpawnFailure {
  int error = 0;             // errno
  bool confining = false;    // the limits or the confinement could not be set up
};

// How a child ended, once it has exited.
struct ExitInfo {
  int status = 0;                  // as waitpid reports it
  std::uint64_t peak_memory = 0;   // bytes resident at most
};

struct SpawnResult;

// A child process and all this process holds of it: its pid, a pidfd (where
// the kernel has them) and the read end of its output pipe. One handle owns
// a child, from its start until it is reaped; a handle that ends still
// owning one kills it and reaps it. Moving a handle moves the child; the
// moved-from handle owns nothing.
//
// The child is waited for without being reaped, so that its pid stays its
// own until the owner calls `reap`: until then it may be killed, from any
// thread, and after that nobody is. Killing goes through the pidfd, by pid
// only where there is none. Another thread may kill or wait while the owner
// collects or waits; a kill must not overlap the reap (the job registry
// calls both under one lock).
class ChildProcess {
 public:
  // Starts argv[0] (a path, never searched for) with `argv`, the service's
  // environment, standard input from the null device, signals as a fresh
  // process has them, and no descriptor of the service but those given
  // here. Either the running child, or why it did not start.
  static SpawnResult spawn(const std::vector<std::string>& argv, const SpawnOptions& options);

  ChildProcess() = default;  // owns nothing
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Whether it owns a child, which has not been reaped.
  explicit operator bool() const { return pid_ > 0; }
  pid_t id() const { return pid_; }           // -1 when it owns none
  int output() const { return output_.get(); }  // -1 without a pipe

  // Reads the output to its end into `collected` while waiting for the child
  // to exit, at most until `deadline`. True when the child exited in time;
  // false when the deadline passed first. Either way it is still unreaped.
  bool collect_until_exited(std::string& collected,
                            std::optional<std::chrono::steady_clock::time_point> deadline) const;
  // Blocks until the child has exited, leaving it unreaped.
  void wait_until_exited() const;
  // SIGKILL to the child; to nobody once it has been reaped.
  void kill() const;
  // Reaps the child (waiting for it to exit, if it has not) and lets it go:
  // the handle owns nothing after.
  ExitInfo reap();

 private:
  ChildProcess(pid_t pid, UniqueFd output);
  void end();

  pid_t pid_ = -1;
  UniqueFd pidfd_;   // not open where the kernel has no pidfds
  UniqueFd output_;
};

// The started child (owning nothing when it did not start), or why not.
struct SpawnResult {
  ChildProcess child;
  SpawnFailure failure;
};

// "fork/exec ./x: no such file or directory", "fork/exec ./x: cannot confine: ..."
std::string spawn_failure_text(const std::string& path, const SpawnFailure& failure);

// The error text of a wait status that is not a clean exit 0:
// "exit status 1", "signal: killed", "signal: file size limit exceeded".
std::optional<std::string> wait_status_error(int status);
// "segmentation fault" for SIGSEGV, and so on.
std::string signal_description(int signal);

}  // namespace silk::support
