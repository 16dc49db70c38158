// The HTTP server: a listener, one thread per connection, and a graceful stop.
#pragma once

#include "shell/connection_registry.hpp"
#include "shell/console_log.hpp"
#include "shell/http_connection.hpp"
#include "shell/listener.hpp"
#include "shell/router.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace silk::shell {

struct ServerOptions {
  ConnectionLimits limits{};
  // A request (header or body) that gets no byte for this long is closed.
  std::chrono::milliseconds read_timeout = std::chrono::seconds(60);
  // A connection idle between requests for this long is closed; 0: never.
  std::chrono::milliseconds idle_timeout{0};
  // A reply that the client takes no byte of for this long is given up and
  // the connection closed; 0: never.
  std::chrono::milliseconds write_timeout = std::chrono::seconds(60);
  // Connections open at once; a newcomer past it makes the longest idle one
  // close, or, when every one is in a request, waits (and those after it
  // wait in the listen backlog).
  // 0: no cap.
  std::size_t max_connections = 0;
  // Called each time a connection has ended.
  std::function<void()> connection_ended{};
  // The memory budget for bodies; none: bodies are read at once.
  BodyBudget* budget = nullptr;
  // Where bodies past their in-memory part wait on disk; none: in memory.
  const BodySpill* spill = nullptr;
};

class HttpServer {
 public:
  HttpServer(const Router& router, ConsoleLog& log, ServerOptions options = {});
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  // Ends whatever is still open (shutdown, interrupt_connections) and joins
  // every connection thread.
  ~HttpServer();

  // Binds the port. Returns the failure text, or nothing.
  std::optional<std::string> listen(int port);
  std::optional<std::string> listen(const ListenAddress& address);
  // Keeps `gauge` at the number of connections open (call before serve()).
  void count_connections_in(std::atomic<std::int64_t>& gauge) { registry_.count_in(gauge); }
  // Accepts and serves until shutdown(). Returns the failure that ended
  // serving, or nothing after an orderly shutdown.
  std::optional<std::string> serve();
  // Stops accepting and closes idle connections; returns at once.
  void shutdown();
  // Waits for the connections still serving a request to end, at most until
  // the deadline. True when none is left.
  bool wait_for_connections(std::chrono::steady_clock::time_point deadline);
  // Shuts down the sockets of the connections still open, so that their
  // blocked reads and writes return and their threads end, and turns away
  // the requests waiting for room for their bodies.
  void interrupt_connections();
  // Waits for every connection thread to end. Call after shutdown().
  void join_connections();

 private:
  void start_connection(AcceptedConnection connection);
  void diagnostic(const std::string& text);

  ConsoleLog& log_;
  ServerOptions options_;
  // Set once the stop has begun: a stalled request then ends at once.
  std::atomic<bool> stopping_{false};
  // Declared before what the connection threads use, so that it is destroyed
  // (and its threads joined) after it.
  ConnectionRegistry registry_;
  ConnectionServices services_;
  Listener listener_;
};

}  // namespace silk::shell
