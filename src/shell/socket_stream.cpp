#include "shell/socket_stream.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace silk::shell {

std::size_t SocketStream::read_some(char* buffer, std::size_t size, std::error_code& error) {
  for (;;) {
    const ssize_t n = ::recv(socket_.get(), buffer, size, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    error = std::error_code(errno, std::generic_category());
    return 0;
  }
}

namespace {

// Sends up to eight parts with as few system calls as the kernel allows.
bool send_batch(int fd, std::span<const std::string_view> parts) {
  std::array<iovec, 8> vectors{};
  std::size_t count = 0;
  for (std::string_view part : parts) {
    if (!part.empty()) vectors[count++] = iovec{const_cast<char*>(part.data()), part.size()};
  }
  std::size_t first = 0;
  while (first < count) {
    msghdr message{};
    message.msg_iov = &vectors[first];
    message.msg_iovlen = count - first;
    const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto sent = static_cast<std::size_t>(n);
    while (first < count && sent >= vectors[first].iov_len) sent -= vectors[first++].iov_len;
    if (first < count) {
      vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + sent;
      vectors[first].iov_len -= sent;
    }
  }
  return true;
}

}  // namespace

bool SocketStream::write(std::span<const std::string_view> parts) {
  constexpr std::size_t batch = 8;
  for (std::size_t offset = 0; offset < parts.size(); offset += batch) {
    if (!send_batch(socket_.get(), parts.subspan(offset, std::min(batch, parts.size() - offset)))) return false;
  }
  return true;
}

void SocketStream::shutdown_write() { ::shutdown(socket_.get(), SHUT_WR); }

void SocketStream::drain_briefly() {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(500);
  std::array<char, 16384> sink{};
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) return;
    pollfd waiting{socket_.get(), POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const ssize_t n = ::recv(socket_.get(), sink.data(), sink.size(), 0);
    if (n <= 0 && !(n < 0 && errno == EINTR)) return;
  }
}

}  // namespace silk::shell
