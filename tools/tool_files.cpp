// POSIX file access of the codec tools: errno texts become the fault reasons.
#include "tool_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace silk::tools {
namespace {

// The first read of a file whose size stat does not tell (a pipe, say); the
// buffer doubles as it fills.
constexpr std::size_t kFirstRead = 64 << 10;
// Output is written in pieces of about this size.
constexpr std::size_t kWriteChunk = 256 << 10;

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

}  // namespace

// Reads into `out` itself: a separate buffer would be zeroed and paged in at
// every start of a tool, and each byte copied once more.
std::optional<Fault> read_whole_file(const std::string& path, std::vector<std::uint8_t>& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_fault("cannot read");
  struct stat info {};
  const bool sized = ::fstat(fd, &info) == 0 && info.st_size > 0;
  // One byte more than the size: the read that finds the end needs room too.
  out.resize(sized ? static_cast<std::size_t>(info.st_size) + 1 : kFirstRead);
  std::size_t filled = 0;
  for (;;) {
    if (filled == out.size()) out.resize(2 * out.size());
    const ssize_t got = ::read(fd, out.data() + filled, out.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const Fault fault = errno_fault("cannot read");
      ::close(fd);
      out.clear();
      return fault;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  out.resize(filled);
  return std::nullopt;
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {}

OutputFile::~OutputFile() {
  if (!committed_) discard();
}

std::optional<Fault> OutputFile::append(std::span<const std::uint8_t> bytes) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  if (pending_.size() < kWriteChunk) return std::nullopt;
  return flush();
}

std::optional<Fault> OutputFile::flush() {
  if (fd_ < 0) {
    temporary_ = path_ + ".tmpXXXXXX";
    fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) {
      temporary_.clear();
      return errno_fault("cannot create output");
    }
  }
  if (!write_all(fd_, pending_)) {
    const Fault fault = errno_fault("cannot write output");
    discard();
    return fault;
  }
  pending_.clear();
  return std::nullopt;
}

std::optional<Fault> OutputFile::commit() {
  if (auto fault = flush()) return fault;
  std::optional<Fault> fault;
  if (::fchmod(fd_, new_file_mode()) != 0) fault = errno_fault("cannot write output");
  if (::close(fd_) != 0 && !fault) fault = errno_fault("cannot write output");
  fd_ = -1;
  if (!fault && ::rename(temporary_.c_str(), path_.c_str()) != 0) fault = errno_fault("cannot write output");
  if (fault) {
    discard();
    return fault;
  }
  committed_ = true;
  return std::nullopt;
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  pending_.clear();
}

std::optional<Fault> replace_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  OutputFile output(path);
  if (auto fault = output.append(bytes)) return fault;
  return output.commit();
}

}  // namespace silk::tools
