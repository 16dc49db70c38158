#include "shell/socket_stream.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace silk::shell {

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a read in a request may wait once the stop has begun, and so how
// often such a read looks whether it has.
constexpr milliseconds stop_patience{1000};

}  // namespace

std::size_t SocketStream::read_some(char* buffer, std::size_t size, std::error_code& error) {
  const bool in_request = phase_ == ReadPhase::in_request;
  const milliseconds limit = in_request ? timeouts_.in_request : timeouts_.between_requests;
  const bool has_deadline = read_deadline_ != SteadyClock::time_point::max();
  if (limit.count() > 0 || has_deadline || (in_request && timeouts_.stopping != nullptr)) {
    return read_within(buffer, size, error);
  }
  for (;;) {
    const ssize_t n = ::recv(socket_.get(), buffer, size, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    error = std::error_code(errno, std::generic_category());
    return 0;
  }
}

// Waits for readable bytes with poll, a slice at a time, so that both the
// time-out and the stop are noticed. A read that finds bytes waiting costs
// one system call, as without a time-out.
std::size_t SocketStream::read_within(char* buffer, std::size_t size, std::error_code& error) {
  const bool in_request = phase_ == ReadPhase::in_request;
  const milliseconds limit = in_request ? timeouts_.in_request : timeouts_.between_requests;
  const bool hurried_by_stop = in_request && timeouts_.stopping != nullptr;
  const auto start = SteadyClock::now();
  for (;;) {
    const ssize_t n = ::recv(socket_.get(), buffer, size, MSG_DONTWAIT);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      error = std::error_code(errno, std::generic_category());
      return 0;
    }
    const auto now = SteadyClock::now();
    const auto waited = std::chrono::duration_cast<milliseconds>(now - start);
    const bool stopping = hurried_by_stop && timeouts_.stopping->load();
    if ((limit.count() > 0 && waited >= limit) || now >= read_deadline_) {
      error = std::make_error_code(std::errc::timed_out);
      return 0;
    }
    // Cut off by the stop, like any connection still open at its end: no
    // answer, since the client did nothing wrong.
    if (stopping && waited >= stop_patience) {
      error = std::make_error_code(std::errc::connection_aborted);
      return 0;
    }
    milliseconds slice = limit.count() > 0 ? limit - waited : milliseconds::max();
    if (hurried_by_stop) slice = std::min(slice, stop_patience);
    if (read_deadline_ != SteadyClock::time_point::max()) {
      slice = std::min(slice, std::chrono::ceil<milliseconds>(read_deadline_ - now));
    }
    pollfd waiting{socket_.get(), POLLIN, 0};
    ::poll(&waiting, 1, static_cast<int>(std::min<milliseconds::rep>(slice.count(), 1 << 30)));
  }
}

namespace {

// Waits until the socket takes more bytes: false when it took none for
// `limit` (zero: waits for ever).
bool wait_writable(int fd, milliseconds limit) {
  const auto deadline = SteadyClock::now() + limit;
  for (;;) {
    int wait = -1;
    if (limit.count() > 0) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now()).count();
      if (left <= 0) return false;
      wait = static_cast<int>(std::min<milliseconds::rep>(left, 1 << 30));
    }
    pollfd waiting{fd, POLLOUT, 0};
    const int ready = ::poll(&waiting, 1, wait);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// Sends up to eight parts with as few system calls as the kernel allows. A
// peer that takes no byte for `limit` counts as gone.
bool send_batch(int fd, std::span<const std::string_view> parts, milliseconds limit) {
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
    const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable(fd, limit)) continue;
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
    if (!send_batch(socket_.get(), parts.subspan(offset, std::min(batch, parts.size() - offset)), timeouts_.write)) {
      return false;
    }
  }
  return true;
}

// The peer has closed its side (or the connection broke): no answer can be
// read by it. Bytes still waiting to be read do not count as an answer.
bool SocketStream::peer_gone() const {
  pollfd probe{socket_.get(), POLLRDHUP, 0};
  if (::poll(&probe, 1, 0) <= 0) return false;
  return (probe.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void SocketStream::shutdown_write() { ::shutdown(socket_.get(), SHUT_WR); }

void SocketStream::drain_briefly() {
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(500);
  std::array<char, 16384> sink{};
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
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
