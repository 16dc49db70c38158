#include "shell/run.hpp"

#include "shell/http_server.hpp"
#include "shell/signal_watch.hpp"

#include <fmt/format.h>

namespace silk::shell {

std::string startup_notice(int port) {
  return fmt::format("Now listening on: http://localhost:{}\nApplication started. Press {}+C to shut down.\n",
                     port, "CTRL");
}

int run(Application& app, const RunOptions& options) {
  ConsoleLog& log = app.log();
  // Connection threads are detached and may still be running when the grace
  // runs out and this returns: the server they use lives as long as the
  // process.
  HttpServer& server = *new HttpServer(app.router(), log);
  if (std::optional<std::string> failure = server.listen(options.port)) {
    log.error(*failure);
    return 1;
  }
  static SignalWatch watch;
  watch.on_stop([&server] { server.shutdown(); });

  log.output().write(startup_notice(options.port));
  if (std::optional<std::string> failure = server.serve()) {
    log.error(*failure);
    return 1;
  }
  const auto deadline = std::chrono::steady_clock::now() + options.grace;
  server.wait_for_connections(deadline);
  options.before_exit();
  return 0;
}

}  // namespace silk::shell
