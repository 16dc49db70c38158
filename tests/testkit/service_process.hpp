// Starts the real service binary as a child process in a working directory,
// with its standard output captured in a file, and stops it.
#pragma once

#include "testkit/ports.hpp"
#include "testkit/service_environment.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace silk::testing {

class ServiceProcess {
 public:
  // Starts the service in `workdir` with `environment`; its output goes to
  // a file beside it. Unless the environment has them, SILKBRIDGE_JOBS=0 (no
  // bound on the jobs at once) and, in a sanitizer build, SILKBRIDGE_TOOL_MEMORY=0.
  explicit ServiceProcess(const std::filesystem::path& workdir, ServiceEnvironment environment = {},
                          const std::string& binary = SILKBRIDGE_BINARY);
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;
  ~ServiceProcess();

  // Waits until the port accepts connections; false if the process ended
  // or the time ran out.
  bool wait_until_listening(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Sends a signal.
  void signal(int number) const;
  // Waits for the process to end; its exit status, or nothing on time-out.
  // A process killed by a signal gives 128 + the signal number.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit = std::chrono::seconds(15));
  bool running();

  // Everything written to standard output and standard error so far.
  std::string output() const;
  // Waits until the output contains `text`.
  bool wait_for_output(const std::string& text,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  pid_t pid() const { return pid_; }

 private:
  std::filesystem::path output_path_;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
};

// The processes whose parent is `parent` (from /proc).
std::vector<pid_t> child_processes(pid_t parent);
// Open descriptors of a process.
std::size_t open_descriptors(pid_t process);

}  // namespace silk::testing
