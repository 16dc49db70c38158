// The service: the conversion routes behind the request log and recovery
// layers, on port 9098 (SILKBRIDGE_LISTEN), with the codec tools in the working directory; and,
// apart from it, the admin listener with the metrics and the probes.
#include "conversion/conversion_metrics.hpp"
#include "conversion/conversion_routes.hpp"
#include "conversion/conversion_service.hpp"
#include "conversion/job_gauges.hpp"
#include "conversion/metered_tool_runner.hpp"
#include "conversion/request_memory.hpp"
#include "conversion/tool_limits.hpp"
#include "conversion/upload_file.hpp"
#include "conversion/v1_front.hpp"
#include "shell/admin_routes.hpp"
#include "shell/app_page.hpp"
#include "shell/application.hpp"
#include "shell/bearer_token.hpp"
#include "shell/body_budget.hpp"
#include "shell/cors.hpp"
#include "shell/http_connection.hpp"
#include "shell/http_request_counts.hpp"
#include "shell/layers.hpp"
#include "shell/load_gauges.hpp"
#include "shell/load_settings.hpp"
#include "shell/readiness.hpp"
#include "shell/service_metrics.hpp"
#include "support/environment_settings.hpp"
#include "support/freed_memory_return.hpp"
#include "support/memory_reuse.hpp"
#include "shell/run.hpp"
#include "support/usable_cpus.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace {

using namespace silk;

// Every setting the service takes, read before anything else is done.
struct StartSettings {
  std::size_t job_slots = 0;
  shell::LoadSettings load;
  std::optional<shell::ListenAddress> admin;  // none: no admin listener
  shell::ListenAddress listen;
  bool app = true;
  std::optional<shell::BearerToken> token;
  shell::CorsPolicy cors;
  conversion::ToolLimits tool_limits;
};

// The settings, or the refusal of the first bad one, in this order.
support::SettingRead<StartSettings> read_start_settings(const support::EnvironmentLookup& environment) {
  const auto text = [&environment](const char* name) { return support::setting_text(environment, name); };
  support::FirstRefusal check;
  // The initializers run from top to bottom, and C++ makes them follow the fields' declaration
  // order. Moving a field in StartSettings therefore also changes which of two bad settings is
  // reported.
  StartSettings settings{
      .job_slots = check.take(conversion::read_job_slot_count(environment, support::usable_cpus())),
      .load = check.take(shell::read_load_settings(environment)),
      .admin = check.take(shell::admin_setting(text("SILKBRIDGE_ADMIN_LISTEN"))),
      .listen = check.take(shell::service_listen_setting(text("SILKBRIDGE_LISTEN"))),
      .app = check.take(shell::read_app_setting(environment)),
      .token = check.take(shell::token_setting(text("SILKBRIDGE_TOKEN_FILE"))),
      .cors = check.take(shell::CorsPolicy::from_setting(text("SILKBRIDGE_CORS_ORIGINS"))),
      .tool_limits = check.take(conversion::read_tool_limits(environment))};
  return check.result(std::move(settings));
}

}  // namespace

int main() {
  using namespace silk;
  auto read_settings = read_start_settings(std::getenv);
  if (const auto* refusal = std::get_if<support::SettingRefusal>(&read_settings)) {
    std::fprintf(stderr, "silkbridge: %s\n", refusal->line.c_str());
    return 1;
  }
  // Refers into read_settings, as settings below does, so read_settings must stay untouched while
  // the service runs.
  StartSettings& started = std::get<StartSettings>(read_settings);
  const shell::LoadSettings& settings = started.load;
  const std::size_t job_slots = started.job_slots;
  // Comes ahead of the objects and the server below, since threads started later inherit this
  // thread's signal mask.
  support::block_stop_signals(shell::service_stop_signals());
  support::keep_freed_memory_for_reuse();

  // With the admin listener off nothing could read the counts: none are kept.
  const bool counting = started.admin.has_value();
  // Confinement is settled before anything is served.
  const auto process_tools = conversion::start_process_tool_runner(started.tool_limits, shell::console_log());
  if (!process_tools) return 1;

  // Objects from here on are handed to later ones, and locals are destroyed in reverse order. Each
  // must therefore be declared after what it is given, which keeps the gauges and registries alive
  // longer than their users.
  shell::LoadGauges gauges;
  conversion::JobGauges job_gauges;
  shell::MetricRegistry metrics;
  shell::HttpRequestCounts requests(metrics, conversion::conversion_route_paths());
  conversion::register_job_gauges(metrics, job_gauges, static_cast<std::int64_t>(job_slots));
  shell::register_service_metrics(metrics, gauges);
  const conversion::RouteFacts route_facts = conversion::route_facts();
  conversion::ConversionMetrics conversion_metrics(metrics, route_facts);
  // Gets its tool paths from the route facts, so a tool added there is known to the readiness
  // probe too.
  shell::Readiness readiness(route_facts.tool_paths);
  const shell::Router admin_router = shell::admin_router(metrics, readiness);

  // One registry, one set of slots and one tool runner serve both conversions and v1, so the two
  // share a single limit of job_slots instead of having one each.
  conversion::JobRegistry jobs;
  conversion::JobSlots slots(job_slots, job_gauges);
  shell::BodyBudget bodies(settings.body_memory_bytes, gauges, conversion::request_memory);
  conversion::MeteredToolRunner metered_tools(*process_tools, conversion_metrics);
  // The cast gives both arms one type: the conditional operator does not look for a common base
  // class by itself. With counting off the metered runner exists but stays out of the path.
  conversion::ToolRunner& tools = counting ? static_cast<conversion::ToolRunner&>(metered_tools) : *process_tools;
  conversion::ConversionService conversions(jobs, tools, shell::standard_output(), slots);
  if (counting) conversions.count_with(conversion_metrics);
  conversion::UploadDisk uploads(settings.upload_disk_bytes, shell::ConnectionLimits{}.body_bytes);
  conversion::register_upload_gauges(metrics, uploads, settings.upload_disk_bytes);
  // Kept in a named variable because the server options store its address; a temporary would be
  // gone before the server uses it.
  const shell::BodySpill spilled_bodies = uploads.spill();
  conversion::V1Front v1(conversion::JobServices{jobs, tools, shell::standard_output(), slots}, uploads, started.cors);
  if (counting) v1.count_with(conversion_metrics);

  shell::Application app(shell::console_log());
  if (counting) {
    app.observe([&requests](const shell::Request& request, int status) { requests.count(request.path, status); });
  }
  // Layers come before everything that builds a chain: Application copies its layers into each
  // route, the unrouted answer and the token refusal, so a layer added later would be absent from
  // those. Recovery goes in first and so stands ahead of the log in each chain.
  app.use(shell::recovery_layer());
  app.use(shell::request_log_layer());
  // Must come before require, which copies the refusal answers known at that moment; after it, a
  // refused /v1/ path would get the bare 401.
  app.refuse_under("/v1/", v1.unauthorized_answer());
  app.answer_unrouted_under("/v1/", v1.unrouted_answer());
  // With no token set the router gets no guard at all.
  if (started.token) app.require(*started.token);
  for (conversion::RouteHandler& route : conversions.handlers()) {
    app.handle(std::string(route.method), std::string(route.path), std::move(route.handler));
  }
  // These routes carry options of their own; the loop above leaves them at their default.
  for (conversion::V1Route& route : v1.routes()) {
    app.handle(std::string(route.method), std::string(route.path), std::move(route.handler), std::move(route.options));
  }
  // The page opens without the token: a browser cannot send one for it.
  if (started.app) {
    for (shell::AppRoute& route : shell::app_routes(started.token.has_value())) {
      app.handle("GET", std::move(route.path), std::move(route.handler), {.open = true});
    }
  }

  // Must outlive the callback below, which holds it by reference and which both listeners' options
  // take for the end of a connection.
  support::FreedMemoryReturn freed_memory;
  const auto give_back_memory = [&freed_memory] { freed_memory.soon(); };
  const shell::ConnectionCaps caps = shell::connection_caps(settings.max_connections);
  // Holds plain pointers to bodies and spilled_bodies, which live in main's frame until run has
  // returned.
  const shell::ServerOptions server{
      .limits = {.body_rate = {.bytes_per_second = settings.min_body_rate}},
      .read_timeout = settings.read_timeout,
      .idle_timeout = settings.idle_timeout,
      .write_timeout = settings.write_timeout,
      .max_connections = caps.service,
      .connection_ended = give_back_memory,
      .budget = &bodies,
      .spill = &spilled_bodies};
  // Sets no body rate, budget or spill: those are given only to the service's port, which takes
  // the files to convert.
  const shell::ServerOptions admin_server{.read_timeout = settings.read_timeout,
                                          .idle_timeout = settings.idle_timeout,
                                          .write_timeout = settings.write_timeout,
                                          .max_connections = caps.admin,
                                          .connection_ended = give_back_memory};
  // The result is the process's exit status. An empty admin address means no admin listener,
  // although its router and options are handed over in either case.
  return shell::run(app, {.address = started.listen,
                          .server = server,
                          .before_exit = [&] {
                            conversions.end_running_jobs(route_facts.job_suffixes);
                            uploads.end();
                          },
                          .on_stop = [&readiness] { readiness.stop(); },
                          .admin_address = started.admin,
                          .admin_router = &admin_router,
                          .admin_server = admin_server,
                          .gauges = &gauges});
}
