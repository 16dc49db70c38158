#include "shell/http_server.hpp"

#include "shell/socket_stream.hpp"

#include <sys/socket.h>
#include <system_error>

namespace silk::shell {

HttpServer::HttpServer(const Router& router, ConsoleLog& log, ServerOptions options)
    : log_(log), options_(options), services_{router, log, registry_, options.limits, options.budget, options.spill} {}

HttpServer::~HttpServer() {
  // The registry is closed before the interruption, so no connection can start after it and be
  // missed; joining first could wait on a blocked read.
  shutdown();
  interrupt_connections();
  join_connections();
}

std::optional<std::string> HttpServer::listen(int port) { return listener_.open(port); }

std::optional<std::string> HttpServer::listen(const ListenAddress& address) {
  return listener_.open(address);
}

void HttpServer::diagnostic(const std::string& text) {
  std::string line = "[HTTP Server] " + text;
  // The prefix keeps the line from being empty, so back() is valid.
  if (line.back() != '\n') line += '\n';
  log_.output().write(line);
}

std::optional<std::string> HttpServer::serve() {
  std::string fatal;
  const auto report = [this](const std::string& text) { diagnostic(text); };
  while (std::optional<AcceptedConnection> connection = listener_.accept(report, fatal)) {
    // At the cap the newcomer waits here for room, and those after it in the
    // listen backlog; it is closed unserved if the server stops meanwhile.
    if (options_.max_connections > 0 && !registry_.wait_for_room(options_.max_connections)) break;
    start_connection(std::move(*connection));
  }
  if (!fatal.empty()) return fatal;
  return std::nullopt;
}

void HttpServer::start_connection(AcceptedConnection connection) {
  // The registry may shut the socket down for as long as the connection is
  // registered; the stream, which closes it, outlives the registration.
  const int fd = connection.socket.get();
  const auto interrupt = [fd] { ::shutdown(fd, SHUT_RDWR); };
  const StreamTimeouts timeouts{options_.read_timeout, options_.idle_timeout, &stopping_, options_.write_timeout};
  auto serve = [this, stream = SocketStream(std::move(connection.socket), timeouts),
                peer = std::move(connection.peer)](ConnectionRegistry::Id id) mutable {
    serve_connection(stream, peer, id, services_);
    if (options_.connection_ended) options_.connection_ended();
  };
  try {
    // Refused once the server is closing: the socket closes with `serve`.
    registry_.start(interrupt, std::move(serve));
  } catch (const std::system_error& failure) {
    diagnostic(std::string("http: cannot start a connection thread: ") + failure.what());
  }
}

void HttpServer::shutdown() {
  stopping_ = true;
  listener_.close();
  registry_.close();
}

bool HttpServer::wait_for_connections(std::chrono::steady_clock::time_point deadline) {
  return registry_.wait_until_empty(deadline);
}

void HttpServer::interrupt_connections() {
  // A request waiting for body memory is not blocked on its socket, so the budget has to be closed
  // as well.
  if (options_.budget != nullptr) options_.budget->close();
  registry_.interrupt_all();
}

void HttpServer::join_connections() { registry_.join_all(); }

}  // namespace silk::shell
