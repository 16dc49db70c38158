#include "shell/run.hpp"

#include "shell/http_server.hpp"

#include <fmt/format.h>

#include <csignal>
#include <memory>
#include <thread>

namespace silk::shell {
namespace {

// What is still open after the grace (or after serving failed): blocked
// reads and writes are ended, then what the requests left behind, then the
// connection threads are joined.
void end_remaining_connections(HttpServer& server, ConsoleLog& log, const RunOptions& options) {
  server.shutdown();
  log.output().close();
  server.interrupt_connections();
  options.before_exit();
  server.join_connections();
}

// The admin listener's requests: probes and scrapes, which send no body and
// small headers. Whatever else the two listeners share (a bound on the
// connections of both) is set here.
ServerOptions admin_server_options() {
  return {.limits = {.header_bytes = 64 << 10, .body_bytes = 0}};
}

// The admin listener on a thread of its own, from its opening to the end of
// the run; it writes nothing to the log but its server's diagnostics.
class AdminServer {
 public:
  AdminServer(const Router& router, ConsoleLog& log, const ServerOptions& options)
      : log_(log), server_(router, log, options) {}
  AdminServer(const AdminServer&) = delete;
  AdminServer& operator=(const AdminServer&) = delete;
  ~AdminServer() { server_.shutdown(); }  // the thread ends, then the server

  std::optional<std::string> open(const ListenAddress& address) { return server_.listen(address); }
  void start() {
    // A failure ends the metrics and probes only; the service goes on.
    thread_ = std::jthread([this] {
      if (std::optional<std::string> failure = server_.serve()) log_.error("admin listener: " + *failure);
    });
  }

 private:
  ConsoleLog& log_;
  HttpServer server_;
  std::jthread thread_;
};

}  // namespace

const support::StopSignals& service_stop_signals() {
  static const support::StopSignals signals{SIGINT, SIGTERM};
  return signals;
}

std::string startup_notice(int port) {
  return fmt::format("Now listening on: http://localhost:{}\nApplication started. Press {}+C to shut down.\n",
                     port, "CTRL");
}

int run(Application& app, const RunOptions& options) {
  ConsoleLog& log = app.log();
  HttpServer server(app.router(), log, options.server);
  if (options.gauges != nullptr) server.count_connections_in(options.gauges->connections_open);
  const ListenAddress& address = options.address;
  if (std::optional<std::string> failure =
          address.host.empty() ? server.listen(address.port) : server.listen(address)) {
    log.error(*failure);
    return 1;
  }
  std::unique_ptr<AdminServer> admin;
  if (options.admin_address && options.admin_router != nullptr) {
    ServerOptions admin_options = options.admin_server;
    admin_options.limits = admin_server_options().limits;
    admin = std::make_unique<AdminServer>(*options.admin_router, log, admin_options);
    if (std::optional<std::string> failure = admin->open(*options.admin_address)) {
      log.error(*failure);
      return 1;
    }
    admin->start();
  }
  // Declared after the server: its thread, which stops the server, ends first.
  support::SignalWatch watch(service_stop_signals());
  watch.on_stop([&server, &options](int) {
    options.on_stop();
    server.shutdown();
  });

  log.output().write(startup_notice(options.address.port));
  if (std::optional<std::string> failure = server.serve()) {
    log.error(*failure);
    end_remaining_connections(server, log, options);
    return 1;
  }
  const auto deadline = std::chrono::steady_clock::now() + options.grace;
  server.wait_for_connections(deadline);
  end_remaining_connections(server, log, options);
  return 0;
}

}  // namespace silk::shell
