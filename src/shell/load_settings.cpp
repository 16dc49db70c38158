#include "shell/load_settings.hpp"

#include <charconv>
#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace silk::shell {
namespace {

struct Variable {
  const char* name;
  std::size_t fallback;
  std::size_t largest;
  const char* unit;
};

// Digits only: no sign, no spaces, no suffix.
std::optional<std::size_t> whole_number(std::string_view text) {
  std::size_t value = 0;
  if (text.empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::variant<std::size_t, std::string> read(const EnvironmentLookup& lookup, const Variable& variable) {
  const char* text = lookup(variable.name);
  if (text == nullptr) return variable.fallback;
  const std::optional<std::size_t> value = whole_number(text);
  if (!value || *value > variable.largest) {
    return fmt::format("{}=\"{}\": expected a whole number of {} from 0 to {}", variable.name, text,
                       variable.unit, variable.largest);
  }
  return *value;
}

}  // namespace

std::variant<LoadSettings, std::string> read_load_settings(const EnvironmentLookup& lookup, unsigned cpus) {
  constexpr std::size_t a_day = 24 * 60 * 60;
  const Variable variables[] = {
      {"SILKBRIDGE_JOBS", std::size_t{2} * cpus, 100000, "jobs"},
      {"SILKBRIDGE_BODY_MEMORY", default_body_memory_mib, 1 << 20, "MiB"},
      {"SILKBRIDGE_READ_TIMEOUT", static_cast<std::size_t>(default_read_timeout.count()), a_day, "seconds"},
      {"SILKBRIDGE_IDLE_TIMEOUT", 0, a_day, "seconds"},
      {"SILKBRIDGE_WRITE_TIMEOUT", static_cast<std::size_t>(default_write_timeout.count()), a_day, "seconds"},
  };
  std::size_t values[std::size(variables)] = {};
  for (std::size_t i = 0; i < std::size(variables); ++i) {
    auto value = read(lookup, variables[i]);
    if (auto* error = std::get_if<std::string>(&value)) return std::move(*error);
    values[i] = std::get<std::size_t>(value);
  }
  return LoadSettings{values[0], values[1] << 20, std::chrono::seconds(values[2]),
                      std::chrono::seconds(values[3]), std::chrono::seconds(values[4])};
}

}  // namespace silk::shell
