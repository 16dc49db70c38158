#include "testkit/service_process.hpp"

#include "testkit/private_network.hpp"
#include "testkit/reliability_figures.hpp"
#include "testkit/temp_dir.hpp"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace silk::testing {

namespace {

// The suites were written for every job running at once; a test of the job
// slots sets the variable itself. Sanitizer runtimes reserve terabytes of
// address space up front: under a data limit, instrumented tools cannot start.
std::vector<std::string> with_suite_defaults(ServiceEnvironment environment) {
  environment.set_unless_present("SILKBRIDGE_JOBS", "0");
  if (!resident_memory_is_telling) environment.set_unless_present("SILKBRIDGE_TOOL_MEMORY", "0");
  return environment.entries();
}

}  // namespace

ServiceProcess::ServiceProcess(const std::filesystem::path& workdir, ServiceEnvironment environment,
                               const std::string& binary)
    : output_path_(workdir.parent_path() / (workdir.filename().string() + ".out")) {
  // Made before the fork: the child of a threaded process may not allocate.
  const std::vector<std::string> entries = with_suite_defaults(std::move(environment));
  std::vector<char*> envp;
  for (const std::string& entry : entries) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const int out = ::open(output_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) throw std::runtime_error("cannot create the service output file");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    // The service starts with the three standard descriptors alone, as from
    // a shell, whatever the test runner left open: tests count its
    // descriptors against limits.
    ::close_range(3, ~0U, 0);
    if (::chdir(workdir.c_str()) != 0) ::_exit(126);
    char* const argv[] = {const_cast<char*>(binary.c_str()), nullptr};
    ::execve(binary.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(out);
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

ServiceProcess::~ServiceProcess() {
  if (!exit_status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  std::error_code ignored;
  std::filesystem::remove(output_path_, ignored);
}

bool ServiceProcess::running() {
  if (exit_status_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

bool ServiceProcess::wait_until_listening(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!running()) return false;
    // The port opens a moment before the start-up notice is written; tests
    // that mark the output want the notice already behind the mark. No probe
    // connection: the service's threads and descriptors stay as they were
    // started, for the tests that compare them later.
    if (port_listening(service_port)) {
      return wait_for_output("Press CTRL+C to shut down.\n",
                             std::chrono::duration_cast<std::chrono::milliseconds>(
                                 deadline - std::chrono::steady_clock::now()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void ServiceProcess::signal(int number) const { ::kill(pid_, number); }

std::optional<int> ServiceProcess::wait_for_exit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exit_status_;
}

std::string ServiceProcess::output() const { return read_file(output_path_); }

bool ServiceProcess::wait_for_output(const std::string& text, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (output().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::vector<pid_t> child_processes(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    fields >> state >> ppid;
    if (ppid == parent) children.push_back(std::stoi(name));
  }
  return children;
}

std::size_t open_descriptors(pid_t process) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/fd")) {
    ++count;
  }
  return count;
}

}  // namespace silk::testing
