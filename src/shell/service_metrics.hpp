// The shell's share of the metrics: the load gauges and the process's own
// figures (the HTTP requests answered are counted by HttpRequestCounts); and
// the admin listener's setting, SILKBRIDGE_ADMIN_LISTEN.
#pragma once

#include "shell/listen_address.hpp"
#include "shell/load_gauges.hpp"
#include "shell/metrics.hpp"
#include "support/environment_settings.hpp"

#include <optional>
#include <string>

namespace silk::shell {

inline constexpr std::string_view default_admin_listen = "127.0.0.1:9099";

// The admin address from the variable's value (nullptr: unset, so the
// default); no address when it is empty. Refused when it is not host:port.
support::SettingRead<std::optional<ListenAddress>> admin_setting(const char* value);

// Registers the gauges of `load` and the process figures.
void register_service_metrics(MetricRegistry& registry, const LoadGauges& load);

}  // namespace silk::shell
