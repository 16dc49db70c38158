#include "conversion/job_files.hpp"

#include "support/posix_io.hpp"

#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace silk::conversion {
namespace {

std::string failure(std::string_view operation, const std::string& path, int error) {
  std::string reason = std::strerror(error);
  for (char& c : reason) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return fmt::format("{} {}: {}", operation, path, reason);
}

}  // namespace

std::string job_file_path(int name, std::string_view suffix) {
  return fmt::format("./{}{}", name, suffix);
}

std::optional<std::string> write_upload(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return failure("open", path, errno);
  std::optional<std::string> error;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = failure("write", path, errno);
      break;
    }
    if (n == 0) {
      error = "short write";
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0 && !error) error = failure("close", path, errno);
  return error;
}

bool read_whole_file(const std::string& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bytes.clear();
  if (::fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = support::read_some(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      ok = false;
      break;
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok;
}

void remove_file(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace silk::conversion
