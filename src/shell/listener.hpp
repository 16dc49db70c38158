// The TCP listener: one dual-stack socket on every local address (IPv4 only
// where the machine has no IPv6), accepted connections with keep-alive probes.
#pragma once

#include "shell/listen_address.hpp"
#include "support/unique_fd.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace silk::shell {

struct AcceptedConnection {
  support::UniqueFd socket;
  std::string peer;  // "1.2.3.4:5678" or "[::1]:5678"
};

class Listener {
 public:
  // How the listener waits between accept retries (tests pass their own).
  using Pause = std::function<void(std::chrono::milliseconds)>;

  explicit Listener(Pause pause = pause_thread);

  // Binds and listens on every local address. Returns the failure text
  // ("listen tcp :9098: bind: address already in use") or nothing.
  std::optional<std::string> open(int port);
  // Binds and listens on one address ("127.0.0.1:9099"); the failure text
  // ("listen tcp 127.0.0.1:9099: bind: address already in use") or nothing.
  std::optional<std::string> open(const ListenAddress& address);

  // Blocks for the next connection. Nothing once the listener was closed.
  // Transient failures are retried after a pause of 5 ms that doubles up
  // to 1 s; `report` receives each one. A failure that cannot be retried
  // ends accepting with its text in `fatal`.
  std::optional<AcceptedConnection> accept(const std::function<void(const std::string&)>& report,
                                           std::string& fatal);

  // Stops accepting: a blocked accept returns nothing. Callable from any thread.
  void close();

 private:
  std::optional<AcceptedConnection> accept_once(int& error);
  static void pause_thread(std::chrono::milliseconds duration);

  Pause pause_;
  support::UniqueFd socket_;
  int port_ = 0;
  std::atomic<bool> closed_ = false;
};

}  // namespace silk::shell
