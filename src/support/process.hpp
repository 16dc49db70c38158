// Child processes: started from an argv vector (never through a shell) with
// explicit redirections, resource limits and confinement; waited for with a
// deadline, killed, reaped, and their ends put into words.
#pragma once

#include "support/unique_fd.hpp"

#include <chrono>
#include <cstdint>
#include <linux/filter.h>
#include <memory>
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

// A seccomp program, built once before any child starts (building it is not
// safe in the child before execve). A confined child has no new privileges and
// cannot create network sockets (only AF_UNIX), create processes (threads
// stay allowed), or change its resource limits.
class Confinement {
 public:
  // The program, or the text of why it could not be built.
  static std::unique_ptr<Confinement> build(std::string& error);
  // A program as given, checked by nobody but the kernel when a child
  // installs it: how tests hand over one that the kernel refuses.
  static std::unique_ptr<Confinement> from_instructions(std::vector<sock_filter> instructions);
  ~Confinement() = default;
  Confinement(const Confinement&) = delete;
  Confinement& operator=(const Confinement&) = delete;

  const sock_fprog& program() const { return program_; }

 private:
  Confinement() = default;
  std::vector<sock_filter> instructions_;
  sock_fprog program_{};
};

struct SpawnOptions {
  Redirect standard_output = Redirect::null;
  Redirect standard_error = Redirect::null;
  ProcessLimits limits;
  const Confinement* confinement = nullptr;  // none: runs unconfined
};

struct Spawned {
  pid_t pid = -1;
  UniqueFd output;  // the read end of the pipe, when a stream was sent to it
};

struct SpawnFailure {
  int error = 0;             // errno
  bool confining = false;    // the limits or the confinement could not be set up
};

// Starts argv[0] (a path, never searched for) with `argv`, the service's
// environment, standard input from the null device, and signals as a fresh
// process has them. Either the running child, or why it did not start.
struct SpawnResult {
  std::optional<Spawned> child;
  SpawnFailure failure;
};
SpawnResult spawn(const std::vector<std::string>& argv, const SpawnOptions& options);
// "fork/exec ./x: no such file or directory", "fork/exec ./x: cannot confine: ..."
std::string spawn_failure_text(const std::string& path, const SpawnFailure& failure);

// How a child ended, once it has exited.
struct ExitInfo {
  int status = 0;                  // as waitpid reports it
  std::uint64_t peak_memory = 0;   // bytes resident at most
};

// Reads the child's `output` to its end into `collected` while waiting for it
// to exit, at most until `deadline`. True when the child exited in time
// (it is still unreaped); false when the deadline passed first.
bool collect_until_exited(pid_t child, int output, std::string& collected,
                          std::optional<std::chrono::steady_clock::time_point> deadline);

// Blocks until `child` has exited, leaving it a zombie: its pid stays taken
// until whoever owns the child reaps it, so nobody can signal a stranger.
void wait_until_exited(pid_t child);
// SIGKILL. Only for a child not yet reaped.
void kill_child(pid_t child);
// Reaps a child that has exited.
ExitInfo reap(pid_t child);

// The error text of a wait status that is not a clean exit 0:
// "exit status 1", "signal: killed", "signal: file size limit exceeded".
std::optional<std::string> wait_status_error(int status);
// "segmentation fault" for SIGSEGV, and so on.
std::string signal_description(int signal);

}  // namespace silk::support
