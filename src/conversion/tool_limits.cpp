/*
 * Turns the configured limits into the values a tool run is started with, and reads those limits
 * from the environment. Zero means no limit in the settings and in the derived values alike.
 */
#include "conversion/tool_limits.hpp"

#include "support/setting_rows.hpp"

namespace silk::conversion {

std::uint64_t ToolLimits::output_bytes() const {
  // Returned before the margin is added; otherwise "no limit" would become a limit of 1 MiB.
  if (max_audio_seconds == 0) return 0;
  // The default 3600 seconds give 3600 * 48000 + 1048576 = 173848576 bytes.
  return max_audio_seconds * pcm_bytes_per_second + output_margin_bytes;
}

support::ProcessLimits ToolLimits::process_limits() const {
  return {.file_size_bytes = output_bytes(),
          .data_bytes = memory_mib * 1024 * 1024,
          .open_files = confine ? tool_open_files : 0};
}

std::optional<std::chrono::seconds> ToolLimits::timeout() const {
  if (timeout_seconds == 0) return std::nullopt;
  return std::chrono::seconds(timeout_seconds);
}

support::SettingRead<ToolLimits> read_tool_limits(const support::EnvironmentLookup& lookup) {
  // Bounds that keep every product above in range.
  constexpr std::uint64_t a_year = 366ULL * 24 * 3600;
  // 2^20 MiB is 2^40 bytes, so the product in process_limits() fits 64 bits with ease.
  constexpr std::uint64_t a_terabyte_in_mib = 1ULL << 20;
  static const support::SettingRow<ToolLimits> rows[] = {
      {"SILKBRIDGE_MAX_AUDIO_SECONDS", &ToolLimits::max_audio_seconds, a_year, "seconds"},
      {"SILKBRIDGE_TOOL_TIMEOUT", &ToolLimits::timeout_seconds, a_year, "seconds"},
      {"SILKBRIDGE_TOOL_MEMORY", &ToolLimits::memory_mib, a_terabyte_in_mib, "MiB"},
      {"SILKBRIDGE_CONFINE_TOOLS", &ToolLimits::confine, 1},
  };
  return support::read_setting_rows<ToolLimits>(lookup, rows);
}

}  // namespace silk::conversion
