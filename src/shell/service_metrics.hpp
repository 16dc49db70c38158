// The shell's share of the metrics: the HTTP requests answered, the load
// gauges, the job slot count and the process's own figures; and the admin
// listener's setting, SILKBRIDGE_ADMIN_LISTEN.
#pragma once

#include "shell/http_request_counts.hpp"
#include "shell/listen_address.hpp"
#include "shell/load_gauges.hpp"
#include "shell/metrics.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace silk::shell {

inline constexpr std::string_view default_admin_listen = "127.0.0.1:9099";

// The admin address from the variable's value (nullptr: unset, so the
// default); no address when it is empty. `error` when it is not host:port.
struct AdminSetting {
  std::optional<ListenAddress> address;
  std::optional<std::string> error;
};
AdminSetting admin_setting(const char* value);

// Registers silkbridge_http_requests_total, the gauges of `load`,
// silkbridge_job_slots (read from `job_slots` at each scrape) and the
// process figures.
void register_service_metrics(MetricRegistry& registry, const HttpRequestCounts& requests,
                              const LoadGauges& load, std::function<std::int64_t()> job_slots);

}  // namespace silk::shell
