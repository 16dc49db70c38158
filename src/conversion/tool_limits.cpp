/*
 * Reads the tool limits from the environment and converts them into the units a child process is
 * bounded by. read_tool_limits checks the ranges once, and the member functions then multiply
 * without overflow checks of their own. A setting of 0 passes through each conversion as "no
 * limit".
 */
#include "conversion/tool_limits.hpp"

#include <iterator>

namespace silk::conversion {

std::uint64_t ToolLimits::output_bytes() const {
  // Without this early return, 0 seconds would yield the bare margin, a 1 MiB limit instead of
  // none.
  if (max_audio_seconds == 0) return 0;
  // The default gives 3,600 * 48,000 + 1,048,576 = 173,848,576 bytes.
  return max_audio_seconds * pcm_bytes_per_second + output_margin_bytes;
}

support::ProcessLimits ToolLimits::process_limits() const {
  return {.file_size_bytes = output_bytes(),
          .data_bytes = memory_mib * 1024 * 1024,
          .open_files = confine ? tool_open_files : 0};
}

std::optional<std::chrono::seconds> ToolLimits::timeout() const {
  // An empty optional means no deadline; a zero duration would be a deadline that has already
  // passed.
  if (timeout_seconds == 0) return std::nullopt;
  return std::chrono::seconds(timeout_seconds);
}

std::variant<ToolLimits, std::string> read_tool_limits(const EnvironmentLookup& lookup) {
  // Bounds that keep every product below in range.
  constexpr std::uint64_t a_year = 366ULL * 24 * 3600;
  // 2^20 MiB times 2^20 bytes is 2^40, well within 64 bits.
  constexpr std::uint64_t a_terabyte_in_mib = 1ULL << 20;
  const ToolLimits defaults;
  const support::WholeNumberSetting settings[] = {
      {"SILKBRIDGE_MAX_AUDIO_SECONDS", defaults.max_audio_seconds, a_year, "seconds"},
      {"SILKBRIDGE_TOOL_TIMEOUT", defaults.timeout_seconds, a_year, "seconds"},
      {"SILKBRIDGE_TOOL_MEMORY", defaults.memory_mib, a_terabyte_in_mib, "MiB"},
      {"SILKBRIDGE_CONFINE_TOOLS", defaults.confine ? 1U : 0U, 1, ""},
  };
  // Filled in the order of the settings table, so the indexes below must change together with its
  // rows.
  std::uint64_t values[std::size(settings)] = {};
  if (std::optional<std::string> refusal = support::read_settings(lookup, settings, values)) return std::move(*refusal);
  return ToolLimits{
      .max_audio_seconds = values[0], .timeout_seconds = values[1], .memory_mib = values[2], .confine = values[3] == 1};
}

}  // namespace silk::conversion
