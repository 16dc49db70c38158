#include "shell/service_metrics.hpp"

#include "shell/process_figures.hpp"
#include "support/environment_settings.hpp"

namespace silk::shell {
namespace {

void gauge(MetricRegistry& registry, std::string name, std::string help,
           const std::atomic<std::int64_t>& value) {
  registry.sample({std::move(name), std::move(help), "gauge",
                   [&value] { return static_cast<double>(value.load(std::memory_order_relaxed)); }});
}

}  // namespace

AdminSetting admin_setting(const char* value) {
  const std::string_view text = value == nullptr ? default_admin_listen : std::string_view(value);
  if (text.empty()) return {};
  if (std::optional<ListenAddress> address = parse_listen_address(text)) return {std::move(address), {}};
  return {{}, support::refused_setting("SILKBRIDGE_ADMIN_LISTEN", text, "host:port, or nothing for no admin listener")};
}

void register_service_metrics(MetricRegistry& registry, const HttpRequestCounts& requests,
                              const LoadGauges& load, std::function<std::int64_t()> job_slots) {
  registry.collector([&requests](std::string& out) { requests.write(out); });
  gauge(registry, "silkbridge_jobs_running", "Conversions running their tools now.", load.jobs_running);
  gauge(registry, "silkbridge_jobs_waiting", "Conversions waiting for a job slot now.", load.jobs_waiting);
  gauge(registry, "silkbridge_body_bytes_held", "Bytes of request bodies held in memory now.",
        load.body_bytes_held);
  gauge(registry, "silkbridge_connections_open", "Connections open on the service port now.",
        load.connections_open);
  registry.sample({"silkbridge_job_slots", "Conversions that may run their tools at once (0: no bound).",
                   "gauge", [job_slots = std::move(job_slots)] { return static_cast<double>(job_slots()); }});
  registry.collector([](std::string& out) { write_process_figures(out, read_process_figures()); });
}

}  // namespace silk::shell
