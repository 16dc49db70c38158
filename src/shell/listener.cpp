/*
 * Opens a listening TCP socket and hands out accepted connections together with the peer's address
 * as text. Both forms of open go through a bind helper that names the failed step and leaves the
 * reason in errno or, for a lookup, in a text of its own. accept then loops over accept_once and
 * sorts each failure into ignore, retry after a pause, or give up. close may run on another thread
 * and reaches that loop through closed_ and a socket shutdown.
 */
#include "shell/listener.hpp"

#include "support/error_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace silk::shell {
namespace {

// Shortages of descriptors or memory and errors of a single connection can pass, so the accept
// loop waits and tries again.
bool accept_error_is_transient(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM ||
         error == EPROTO || error == EPERM || error == ETIMEDOUT;
}

// A signal, or a client that left before it was accepted, needs neither a report nor a pause.
bool accept_error_is_silent(int error) { return error == EINTR || error == ECONNABORTED; }

constexpr int keep_alive_seconds = 180;

// The result is dropped: an option the system refuses does not stop the socket from being used.
void set_option(int fd, int level, int name, int value) {
  ::setsockopt(fd, level, name, &value, sizeof value);
}

void tune_connection(int fd) {
  set_option(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  // Probing starts after 180 idle seconds and repeats every 180 seconds; how many unanswered
  // probes end the connection stays the system's default.
  set_option(fd, IPPROTO_TCP, TCP_KEEPIDLE, keep_alive_seconds);
  set_option(fd, IPPROTO_TCP, TCP_KEEPINTVL, keep_alive_seconds);
  // Sends small writes at once instead of holding them back to join later data.
  set_option(fd, IPPROTO_TCP, TCP_NODELAY, 1);
}

std::string peer_text(const sockaddr_storage& address) {
  char host[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
    return fmt::format("{}:{}", host, ntohs(v4.sin_port));
  }
  const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
  if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
    ::inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], host, sizeof host);
    return fmt::format("{}:{}", host, ntohs(v6.sin6_port));
  }
  ::inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
  return fmt::format("[{}]:{}", host, ntohs(v6.sin6_port));
}

// A socket bound to the port on every address; none with `step` naming what
// failed and errno telling why.
support::UniqueFd bind_any(int port, const char*& step) {
  support::UniqueFd socket(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const bool v6 = socket.valid();
  // Without IPv6 the IPv4 socket takes over; if that fails too, errno describes the second
  // attempt.
  if (!v6) socket.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) {
    step = "socket";
    return socket;
  }
  const int fd = socket.get();
  // Lets a restarted server bind while old connections on the port are still in TIME_WAIT.
  set_option(fd, SOL_SOCKET, SO_REUSEADDR, 1);
  int bound = 0;
  if (v6) {
    // The default of this flag depends on system settings; clearing it lets IPv4 clients reach the
    // IPv6 socket.
    set_option(fd, IPPROTO_IPV6, IPV6_V6ONLY, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    address.sin6_port = htons(static_cast<std::uint16_t>(port));
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  if (bound != 0) {
    step = "bind";
  } else if (::listen(fd, SOMAXCONN) != 0) {
    step = "listen";
  } else {
    return socket;
  }
  // Closing the descriptor may overwrite errno, which open still needs for its message.
  const int saved = errno;
  socket.reset();
  errno = saved;
  return socket;
}

// A socket bound to the first address `host` names (every address when it
// is empty); none with `step` naming what failed and errno telling why.
support::UniqueFd bind_host(const ListenAddress& where, const char*& step, std::string& lookup_error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // With a null host this flag makes the lookup yield the wildcard address instead of loopback.
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(where.port);
  if (const int error = ::getaddrinfo(where.host.empty() ? nullptr : where.host.c_str(), port.c_str(),
                                      &hints, &found)) {
    // getaddrinfo returns its own error codes, so the text travels in lookup_error and open
    // prefers it to errno.
    step = "lookup";
    lookup_error = ::gai_strerror(error);
    return {};
  }
  support::UniqueFd socket(::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) {
    step = "socket";
  } else {
    set_option(socket.get(), SOL_SOCKET, SO_REUSEADDR, 1);
    if (::bind(socket.get(), found->ai_addr, found->ai_addrlen) != 0) {
      step = "bind";
    } else if (::listen(socket.get(), SOMAXCONN) != 0) {
      step = "listen";
    } else {
      ::freeaddrinfo(found);
      return socket;
    }
  }
  const int saved = errno;
  ::freeaddrinfo(found);
  socket.reset();
  errno = saved;
  return socket;
}

}  // namespace

Listener::Listener(Pause pause) : pause_(std::move(pause)) {}

void Listener::pause_thread(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

std::optional<std::string> Listener::open(int port) {
  port_ = port;
  const char* step = "";
  socket_ = bind_any(port, step);
  if (!socket_) {
    return fmt::format("listen tcp :{}: {}: {}", port, step, support::lower_case_error_text(errno));
  }
  return std::nullopt;
}

std::optional<std::string> Listener::open(const ListenAddress& address) {
  port_ = address.port;
  const char* step = "";
  std::string lookup_error;
  socket_ = bind_host(address, step, lookup_error);
  if (!socket_) {
    return fmt::format("listen tcp {}: {}: {}", address.text(), step,
                       lookup_error.empty() ? support::lower_case_error_text(errno) : lookup_error);
  }
  return std::nullopt;
}

std::optional<AcceptedConnection> Listener::accept_once(int& error) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  support::UniqueFd socket(::accept4(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC));
  if (!socket) {
    error = errno;
    return std::nullopt;
  }
  tune_connection(socket.get());
  return AcceptedConnection{std::move(socket), peer_text(address)};
}

std::optional<AcceptedConnection> Listener::accept(
    const std::function<void(const std::string&)>& report, std::string& fatal) {
  // Local to the call, so the pause starts at 5 ms again after each accepted connection.
  auto pause = std::chrono::milliseconds(5);
  for (;;) {
    int error = 0;
    std::optional<AcceptedConnection> connection = accept_once(error);
    // Checked before the error is sorted: the failure that a shutdown causes would otherwise end
    // up in `fatal`.
    if (connection || closed_) return connection;
    if (accept_error_is_silent(error)) continue;
    if (!accept_error_is_transient(error)) {
      fatal = fmt::format("accept tcp [::]:{}: {}", port_, support::lower_case_error_text(error));
      return std::nullopt;
    }
    report(fmt::format("http: Accept error: accept tcp [::]:{}: {}; retrying in {}ms", port_,
                       support::lower_case_error_text(error), pause.count()));
    pause_(pause);
    // The pauses run 5, 10, 20 and so on to 640 ms, then stay at 1000 ms.
    pause = std::min(pause * 2, std::chrono::milliseconds(1000));
  }
}

void Listener::close() {
  // Set before the shutdown, so the woken accept already sees it. The descriptor stays open here,
  // which keeps its number from being reused under a thread still in accept.
  closed_ = true;
  // shutdown(2) wakes a thread blocked in accept(2); close(2) alone would not.
  if (socket_) ::shutdown(socket_.get(), SHUT_RDWR);
}

}  // namespace silk::shell
