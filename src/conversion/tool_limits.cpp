#include "conversion/tool_limits.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstring>
#include <limits>

namespace silk::conversion {
namespace {

// A whole number of at most `largest`, or nothing.
std::optional<std::uint64_t> whole_number(const char* text, std::uint64_t largest) {
  std::uint64_t value = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end || text == end || value > largest) return std::nullopt;
  return value;
}

// Reads `name` into `value` (kept when unset); false when the text is bad.
bool read_setting(const EnvironmentLookup& lookup, const char* name, std::uint64_t largest,
                  std::uint64_t& value, std::string& error) {
  const char* text = lookup(name);
  if (text == nullptr) return true;
  if (const std::optional<std::uint64_t> number = whole_number(text, largest)) {
    value = *number;
    return true;
  }
  error = fmt::format("{}: not a whole number from 0 to {}: \"{}\"", name, largest, text);
  return false;
}

}  // namespace

std::uint64_t ToolLimits::output_bytes() const {
  if (max_audio_seconds == 0) return 0;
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

std::variant<ToolLimits, std::string> read_tool_limits(const EnvironmentLookup& lookup) {
  // Bounds that keep every product below in range.
  constexpr std::uint64_t a_year = 366ULL * 24 * 3600;
  constexpr std::uint64_t a_terabyte_in_mib = 1ULL << 20;
  ToolLimits limits;
  std::uint64_t confine = 1;
  std::string error;
  if (!read_setting(lookup, "SILKBRIDGE_MAX_AUDIO_SECONDS", a_year, limits.max_audio_seconds, error) ||
      !read_setting(lookup, "SILKBRIDGE_TOOL_TIMEOUT", a_year, limits.timeout_seconds, error) ||
      !read_setting(lookup, "SILKBRIDGE_TOOL_MEMORY", a_terabyte_in_mib, limits.memory_mib, error) ||
      !read_setting(lookup, "SILKBRIDGE_CONFINE_TOOLS", 1, confine, error)) {
    return error;
  }
  limits.confine = confine == 1;
  return limits;
}

}  // namespace silk::conversion
