#include "shell/load_settings.hpp"

#include <iterator>

namespace silk::shell {

std::variant<LoadSettings, std::string> read_load_settings(const support::EnvironmentLookup& lookup) {
  constexpr std::uint64_t a_day = 24 * 60 * 60;
  const support::WholeNumberSetting settings[] = {
      {"SILKBRIDGE_BODY_MEMORY", default_body_memory_mib, 1 << 20, "MiB"},
      {"SILKBRIDGE_READ_TIMEOUT", static_cast<std::uint64_t>(default_read_timeout.count()), a_day, "seconds"},
      {"SILKBRIDGE_IDLE_TIMEOUT", 0, a_day, "seconds"},
      {"SILKBRIDGE_WRITE_TIMEOUT", static_cast<std::uint64_t>(default_write_timeout.count()), a_day, "seconds"},
      {"SILKBRIDGE_UPLOAD_DISK", default_upload_disk_mib, 1 << 24, "MiB"},
  };
  std::uint64_t values[std::size(settings)] = {};
  if (std::optional<std::string> refusal = support::read_settings(lookup, settings, values)) return std::move(*refusal);
  return LoadSettings{.body_memory_bytes = values[0] << 20,
                      .read_timeout = std::chrono::seconds(values[1]),
                      .idle_timeout = std::chrono::seconds(values[2]),
                      .write_timeout = std::chrono::seconds(values[3]),
                      .upload_disk_bytes = values[4] << 20};
}

}  // namespace silk::shell
