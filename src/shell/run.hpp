// The run operation: bind, announce, serve until a stop signal or a failure,
// then give requests in flight a short grace before the process ends.
#pragma once

#include "shell/application.hpp"
#include "shell/http_server.hpp"

#include <chrono>
#include <functional>

namespace silk::shell {

struct RunOptions {
  int port = 9098;
  std::chrono::milliseconds grace = std::chrono::seconds(5);
  ServerOptions server{};
  // Runs after the grace, once the connections still open were interrupted
  // and before their threads are joined: ends what requests still running
  // left behind (their child processes and files).
  std::function<void()> before_exit = [] {};
};

// "Now listening on: http://localhost:9098\nApplication started. Press CTRL+C to shut down.\n"
std::string startup_notice(int port);

// Returns the process exit status: 0 after an orderly stop, 1 when the
// listener cannot be opened or serving fails.
int run(Application& app, const RunOptions& options);

}  // namespace silk::shell
