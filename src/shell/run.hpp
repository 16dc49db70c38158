// The run operation: bind, announce, serve until a stop signal or a failure,
// then give requests in flight a short grace before the process ends.
#pragma once

#include "shell/application.hpp"
#include "shell/http_server.hpp"
#include "shell/listen_address.hpp"
#include "shell/load_gauges.hpp"
#include "shell/router.hpp"
#include "support/signal_watch.hpp"

#include <chrono>
#include <functional>
#include <optional>

namespace silk::shell {

struct RunOptions {
  // Every address (host empty) binds one socket for IPv6 and IPv4.
  ListenAddress address{.host = "", .port = 9098};
  std::chrono::milliseconds grace = std::chrono::seconds(5);
  ServerOptions server{};
  // Runs after the grace, once the connections still open were interrupted
  // and before their threads are joined: ends what requests still running
  // left behind (their child processes and files).
  std::function<void()> before_exit = [] {};
  // Runs once, at the first stop signal, before the port stops accepting.
  std::function<void()> on_stop = [] {};
  // A second listener for metrics and probes, served until the very end
  // (through the grace); none when empty. Failing to open it fails the run.
  std::optional<ListenAddress> admin_address;
  const Router* admin_router = nullptr;
  // How the admin listener serves (its cap, time-outs); no budget: it
  // reads no body worth one.
  ServerOptions admin_server{};
  // The figures the service port moves (connections_open); none: not kept.
  LoadGauges* gauges = nullptr;
};

// SIGINT and SIGTERM: what main blocks first thing, and what the run then waits on.
const support::StopSignals& service_stop_signals();

// "Now listening on: http://localhost:9098\nApplication started. Press CTRL+C to shut down.\n"
std::string startup_notice(int port);

// Returns the process exit status: 0 after an orderly stop, 1 when the
// listener cannot be opened or serving fails.
int run(Application& app, const RunOptions& options);

}  // namespace silk::shell
