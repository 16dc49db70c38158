// POSIX file access of the codec tools: errno texts become the fault reasons.
#include "tool_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace silk::tools {
namespace {

constexpr std::size_t kReadChunk = 1 << 20;

Fault errno_fault(const char* what) {
  return Fault{std::string(what) + ": " + std::strerror(errno)};
}

// Regular permissions for the output, as open(2) would give a new file; mkstemp
// alone would leave it readable by the owner only.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

std::optional<Fault> fill_temporary(int fd, std::span<const std::uint8_t> bytes) {
  std::optional<Fault> fault;
  if (!write_all(fd, bytes) || ::fchmod(fd, new_file_mode()) != 0) fault = errno_fault("cannot write output");
  if (::close(fd) != 0 && !fault) fault = errno_fault("cannot write output");
  return fault;
}

}  // namespace

std::optional<Fault> read_whole_file(const std::string& path, std::vector<std::uint8_t>& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_fault("cannot read");
  out.clear();
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) out.reserve(static_cast<std::size_t>(info.st_size));

  std::vector<std::uint8_t> chunk(kReadChunk);
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const Fault fault = errno_fault("cannot read");
      ::close(fd);
      return fault;
    }
    if (got == 0) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + got);
  }
  ::close(fd);
  return std::nullopt;
}

std::optional<Fault> replace_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::string temporary = path + ".tmpXXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return errno_fault("cannot create output");
  if (auto fault = fill_temporary(fd, bytes)) {
    ::unlink(temporary.c_str());
    return fault;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const Fault fault = errno_fault("cannot write output");
    ::unlink(temporary.c_str());
    return fault;
  }
  return std::nullopt;
}

}  // namespace silk::tools
