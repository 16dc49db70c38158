// The service: two conversion routes behind the request log and recovery
// layers, on port 9098, with the codec tools in the working directory.
#include "conversion/conversion_service.hpp"
#include "shell/application.hpp"
#include "shell/layers.hpp"
#include "support/memory_reuse.hpp"

#include <cstdlib>
#include "shell/run.hpp"
#include "shell/signal_watch.hpp"

int main() {
  using namespace silk;
  shell::prepare_process_signals();
  support::keep_freed_memory_for_reuse();

  // Tool limits and confinement are settled before anything is served.
  const auto tools = conversion::start_process_tool_runner(std::getenv, shell::console_log());
  if (!tools) return 1;
  conversion::JobRegistry jobs;
  conversion::ConversionService conversions(jobs, *tools, shell::standard_output());

  shell::Application app(shell::console_log());
  app.use(shell::recovery_layer());
  app.use(shell::request_log_layer());
  app.handle("POST", "/silkto", conversions.silkto_handler());
  app.handle("POST", "/tosilk", conversions.tosilk_handler());

  return shell::run(app, {.before_exit = [&] { conversions.end_running_jobs(); }});
}
