#include "shell/run.hpp"

#include "shell/http_server.hpp"
#include "shell/signal_watch.hpp"

#include <fmt/format.h>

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

}  // namespace

std::string startup_notice(int port) {
  return fmt::format("Now listening on: http://localhost:{}\nApplication started. Press {}+C to shut down.\n",
                     port, "CTRL");
}

int run(Application& app, const RunOptions& options) {
  ConsoleLog& log = app.log();
  HttpServer server(app.router(), log, options.server);
  if (std::optional<std::string> failure = server.listen(options.port)) {
    log.error(*failure);
    return 1;
  }
  // Declared after the server: its thread, which stops the server, ends first.
  SignalWatch watch;
  watch.on_stop([&server] { server.shutdown(); });

  log.output().write(startup_notice(options.port));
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
