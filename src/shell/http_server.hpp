// The HTTP server: a listener, one thread per connection, and a graceful stop.
#pragma once

#include "shell/connection_registry.hpp"
#include "shell/console_log.hpp"
#include "shell/http_connection.hpp"
#include "shell/listener.hpp"
#include "shell/router.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace silk::shell {

class HttpServer {
 public:
  HttpServer(const Router& router, ConsoleLog& log, ConnectionLimits limits = {});

  // Binds the port. Returns the failure text, or nothing.
  std::optional<std::string> listen(int port);
  // Accepts and serves until shutdown(). Returns the failure that ended
  // serving, or nothing after an orderly shutdown.
  std::optional<std::string> serve();
  // Stops accepting and closes idle connections; returns at once.
  void shutdown();
  // Waits for the connections still serving a request to end, at most until
  // the deadline. True when none is left.
  bool wait_for_connections(std::chrono::steady_clock::time_point deadline);

 private:
  void start_connection(AcceptedConnection connection);
  void diagnostic(const std::string& text);

  ConsoleLog& log_;
  ConnectionRegistry registry_;
  ConnectionServices services_;
  Listener listener_;
};

}  // namespace silk::shell
