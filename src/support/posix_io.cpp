/*
 * Loops over read(2) and write(2) that hide interruptions and short transfers; read_fully and
 * read_to_end both go through read_some, so a negative count that reaches them is a real failure.
 */
#include "support/posix_io.hpp"

#include <array>
#include <cerrno>
#include <unistd.h>

namespace silk::support {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Trying again could spin forever, and errno may still hold the value of some earlier call.
    if (n == 0) {
      errno = 0;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

ssize_t read_some(int fd, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

ssize_t read_fully(int fd, char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = read_some(fd, buffer + done, size - done);
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool read_to_end(int fd, std::string& bytes) {
  std::array<char, 65536> chunk;
  for (;;) {
    const ssize_t n = read_some(fd, chunk.data(), chunk.size());
    if (n == 0) return true;
    if (n < 0) return false;
    // Only the first n bytes are from this read; the rest of chunk is stale or uninitialized.
    bytes.append(chunk.data(), static_cast<std::size_t>(n));
  }
}

}  // namespace silk::support
