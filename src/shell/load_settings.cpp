/*
 * Reads the load settings through one table of rows, each tying a variable to its field, and
 * divides the connection cap between the two ports.
 */
#include "shell/load_settings.hpp"

#include "support/setting_rows.hpp"

#include <algorithm>

namespace silk::shell {

support::SettingRead<LoadSettings> read_load_settings(const support::EnvironmentLookup& lookup) {
  constexpr std::uint64_t a_day = 24 * 60 * 60;
  constexpr std::uint64_t mib = 1 << 20;
  static const support::SettingRow<LoadSettings> rows[] = {
      {"SILKBRIDGE_BODY_MEMORY", &LoadSettings::body_memory_bytes, 1 << 20, "MiB", mib},
      {"SILKBRIDGE_READ_TIMEOUT", &LoadSettings::read_timeout, a_day, "seconds"},
      {"SILKBRIDGE_IDLE_TIMEOUT", &LoadSettings::idle_timeout, a_day, "seconds"},
      {"SILKBRIDGE_WRITE_TIMEOUT", &LoadSettings::write_timeout, a_day, "seconds"},
      {"SILKBRIDGE_MIN_BODY_RATE", &LoadSettings::min_body_rate, std::uint64_t{1} << 30, "bytes per second"},
      {"SILKBRIDGE_MAX_CONNECTIONS", &LoadSettings::max_connections, 1 << 20, "connections"},
      {"SILKBRIDGE_UPLOAD_DISK", &LoadSettings::upload_disk_bytes, 1 << 24, "MiB", mib},
  };
  return support::read_setting_rows<LoadSettings>(lookup, rows);
}

ConnectionCaps connection_caps(std::uint64_t max_connections) {
  if (max_connections == 0) return {};
  const auto cap = static_cast<std::size_t>(max_connections);
  // The cap is raised to at least 9 before the subtraction, since the unsigned difference would
  // otherwise wrap round: 1024 leaves the service port 1016, while 3 becomes 9 and leaves it 1.
  // The two shares can therefore add up to more than a small cap.
  return {.service = std::max(cap, admin_connections + 1) - admin_connections, .admin = admin_connections};
}

}  // namespace silk::shell
