#include "shell/load_settings.hpp"

#include <algorithm>
#include <iterator>

namespace silk::shell {

std::variant<LoadSettings, std::string> read_load_settings(const support::EnvironmentLookup& lookup) {
  constexpr std::uint64_t a_day = 24 * 60 * 60;
  const support::WholeNumberSetting settings[] = {
      {"SILKBRIDGE_BODY_MEMORY", default_body_memory_mib, 1 << 20, "MiB"},
      {"SILKBRIDGE_READ_TIMEOUT", static_cast<std::uint64_t>(default_read_timeout.count()), a_day, "seconds"},
      {"SILKBRIDGE_IDLE_TIMEOUT", static_cast<std::uint64_t>(default_idle_timeout.count()), a_day, "seconds"},
      {"SILKBRIDGE_WRITE_TIMEOUT", static_cast<std::uint64_t>(default_write_timeout.count()), a_day, "seconds"},
      {"SILKBRIDGE_MIN_BODY_RATE", default_min_body_rate, std::uint64_t{1} << 30, "bytes per second"},
      {"SILKBRIDGE_MAX_CONNECTIONS", default_max_connections, 1 << 20, "connections"},
      {"SILKBRIDGE_UPLOAD_DISK", default_upload_disk_mib, 1 << 24, "MiB"},
  };
  std::uint64_t values[std::size(settings)] = {};
  if (std::optional<std::string> refusal = support::read_settings(lookup, settings, values)) return std::move(*refusal);
  return LoadSettings{.body_memory_bytes = values[0] << 20,
                      .read_timeout = std::chrono::seconds(values[1]),
                      .idle_timeout = std::chrono::seconds(values[2]),
                      .write_timeout = std::chrono::seconds(values[3]),
                      .min_body_rate = values[4],
                      .max_connections = static_cast<std::size_t>(values[5]),
                      .upload_disk_bytes = values[6] << 20};
}

ConnectionCaps connection_caps(std::size_t max_connections) {
  if (max_connections == 0) return {};
  return {.service = std::max(max_connections, admin_connections + 1) - admin_connections,
          .admin = admin_connections};
}

}  // namespace silk::shell
