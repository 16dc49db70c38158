#include "shell/http_server.hpp"

#include "shell/socket_stream.hpp"

#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace silk::shell {

HttpServer::HttpServer(const Router& router, ConsoleLog& log, ConnectionLimits limits)
    : log_(log), services_{router, log, registry_, limits} {}

std::optional<std::string> HttpServer::listen(int port) { return listener_.open(port); }

void HttpServer::diagnostic(const std::string& text) {
  std::string line = "[HTTP Server] " + text;
  if (line.back() != '\n') line += '\n';
  log_.output().write(line);
}

std::optional<std::string> HttpServer::serve() {
  std::string fatal;
  const auto report = [this](const std::string& text) { diagnostic(text); };
  while (std::optional<AcceptedConnection> connection = listener_.accept(report, fatal)) {
    start_connection(std::move(*connection));
  }
  if (!fatal.empty()) return fatal;
  return std::nullopt;
}

void HttpServer::start_connection(AcceptedConnection connection) {
  const int fd = connection.fd;
  const std::optional<ConnectionRegistry::Id> id =
      registry_.add([fd] { ::shutdown(fd, SHUT_RDWR); });
  if (!id) {
    ::close(fd);
    return;
  }
  try {
    std::thread([this, connection = std::move(connection), id = *id] {
      SocketStream stream(connection.fd);
      serve_connection(stream, connection.peer, id, services_);
      // Leave the registry first: it may shut the descriptor down until then.
      registry_.remove(id);
      ::close(connection.fd);
    }).detach();
  } catch (const std::system_error& failure) {
    diagnostic(std::string("http: cannot start a connection thread: ") + failure.what());
    registry_.remove(*id);
    ::close(fd);
  }
}

void HttpServer::shutdown() {
  listener_.close();
  registry_.close();
}

bool HttpServer::wait_for_connections(std::chrono::steady_clock::time_point deadline) {
  return registry_.wait_until_empty(deadline);
}

}  // namespace silk::shell
