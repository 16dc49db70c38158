/*
 * Collects deletion events that the kernel queues from the moment the watch is constructed, and
 * take drains that queue without blocking.
 */
#include "testkit/removal_watch.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/inotify.h>
#include <unistd.h>

namespace silk::testing {

RemovalWatch::RemovalWatch(const std::filesystem::path& directory)
    : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (fd_ < 0 || ::inotify_add_watch(fd_, directory.c_str(), IN_DELETE) < 0) {
    throw std::runtime_error("cannot watch " + directory.string());
  }
}

RemovalWatch::~RemovalWatch() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> RemovalWatch::take() {
  std::vector<std::string> names;
  alignas(inotify_event) std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    // The descriptor is non-blocking, so an empty queue ends the loop here with EAGAIN.
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      inotify_event event{};
      // Copied out because the records have varying lengths.
      std::memcpy(&event, buffer.data() + at, sizeof event);
      // The name is padded with NULs up to event.len, so the string is built up to the first NUL,
      // not from the length.
      if (event.len > 0) names.emplace_back(buffer.data() + at + sizeof event);
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
  return names;
}

}  // namespace silk::testing
