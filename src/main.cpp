// The service: two conversion routes behind the request log and recovery
// layers, on port 9098, with the codec tools in the working directory.
#include "conversion/conversion_service.hpp"
#include "shell/application.hpp"
#include "shell/body_budget.hpp"
#include "shell/layers.hpp"
#include "shell/load_gauges.hpp"
#include "shell/load_settings.hpp"
#include "support/memory_reuse.hpp"
#include "shell/run.hpp"
#include "shell/signal_watch.hpp"
#include "support/usable_cpus.hpp"

#include <cstdio>
#include <cstdlib>
#include <variant>

int main() {
  using namespace silk;
  const auto read = shell::read_load_settings(std::getenv, support::usable_cpus());
  if (const auto* error = std::get_if<std::string>(&read)) {
    std::fprintf(stderr, "silkbridge: %s\n", error->c_str());
    return 1;
  }
  const shell::LoadSettings& settings = std::get<shell::LoadSettings>(read);
  shell::prepare_process_signals();
  support::keep_freed_memory_for_reuse();

  // Tool limits and confinement are settled before anything is served.
  const auto tools = conversion::start_process_tool_runner(std::getenv, shell::console_log());
  if (!tools) return 1;
  shell::LoadGauges gauges;
  conversion::JobRegistry jobs;
  conversion::JobSlots slots(settings.jobs, gauges);
  shell::BodyBudget bodies(settings.body_memory_bytes, gauges);
  conversion::ConversionService conversions(jobs, *tools, shell::standard_output(), slots);

  shell::Application app(shell::console_log());
  app.use(shell::recovery_layer());
  app.use(shell::request_log_layer());
  app.handle("POST", "/silkto", conversions.silkto_handler());
  app.handle("POST", "/tosilk", conversions.tosilk_handler());

  const shell::ServerOptions server{.read_timeout = settings.read_timeout,
                                    .idle_timeout = settings.idle_timeout,
                                    .budget = &bodies};
  return shell::run(app, {.server = server, .before_exit = [&] { conversions.end_running_jobs(); }});
}
