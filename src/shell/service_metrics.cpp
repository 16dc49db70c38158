/*
 * Turns the admin listener's setting into an address and puts the load gauges and process figures
 * into a metric registry.
 */
#include "shell/service_metrics.hpp"

#include "shell/process_figures.hpp"

namespace silk::shell {

support::SettingRead<std::optional<ListenAddress>> admin_setting(const char* value) {
  // Unset and empty differ: null takes the default address, while an empty value is a valid
  // reading that holds no address.
  const std::string_view text = value == nullptr ? default_admin_listen : std::string_view(value);
  if (text.empty()) return std::optional<ListenAddress>();
  if (std::optional<ListenAddress> address = parse_listen_address(text)) return address;
  return support::refused_setting("SILKBRIDGE_ADMIN_LISTEN", text, "host:port, or nothing for no admin listener");
}

void register_service_metrics(MetricRegistry& registry, const LoadGauges& load) {
  registry.gauge("silkbridge_body_bytes_held", "Bytes of request bodies held in memory now.", load.body_bytes_held);
  registry.gauge("silkbridge_connections_open", "Connections open on the service port now.", load.connections_open);
  registry.collector(process_figures_collector());
}

}  // namespace silk::shell
