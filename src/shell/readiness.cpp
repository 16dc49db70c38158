/*
 * Answers a probe by testing the stop flag, then each tool in order, then the directory, and
 * returns the first obstacle found. Nothing is cached, so a repaired tool counts at the next call.
 */
#include "shell/readiness.hpp"

#include "support/error_text.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace silk::shell {

Readiness::Readiness(std::vector<std::string> tools, std::string directory)
    : tools_(std::move(tools)), directory_(std::move(directory)) {}

std::optional<std::string> Readiness::reason_not_ready() const {
  // Relaxed order is enough, as the flag publishes no other data.
  if (stopping_.load(std::memory_order_relaxed)) return "stopping";
  for (const std::string& tool : tools_) {
    const std::string path = directory_ + "/" + tool;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
      return tool + " is missing: " + support::lower_case_error_text(errno);
    }
    // A directory can pass the X_OK test too, hence the check for a regular file.
    if (!S_ISREG(status.st_mode) || ::access(path.c_str(), X_OK) != 0) {
      return tool + " is not an executable file";
    }
  }
  // access(2) also reports a read-only file system (EROFS).
  if (::access(directory_.c_str(), W_OK) != 0) {
    return "the working directory is not writable: " + support::lower_case_error_text(errno);
  }
  return std::nullopt;
}

}  // namespace silk::shell
