// The service's settings are environment variables, read once at the start
// through this one reader. A value that cannot be taken is refused with one
// line in one shape, NAME="value": expected ..., which the caller prints
// before it exits 1.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace silk::support {

// The value of an environment variable, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The text of a setting, or null when it is not set.
const char* setting_text(const EnvironmentLookup& lookup, const char* name);

// The one shape of a refused value: NAME="text": expected `expected`.
std::string refused_setting(std::string_view name, std::string_view text, std::string_view expected);

// A whole number: digits only, no sign, no spaces, no suffix.
struct WholeNumberSetting {
  const char* name;
  std::uint64_t fallback;  // when the variable is not set
  std::uint64_t largest;
  const char* unit;  // "seconds", "MiB"; empty: a bare number
};

std::variant<std::uint64_t, std::string> read_setting(const EnvironmentLookup& lookup,
                                                      const WholeNumberSetting& setting);

// Reads each of `settings` into the value of the same index; the refusal of
// the first bad one, if any.
std::optional<std::string> read_settings(const EnvironmentLookup& lookup, std::span<const WholeNumberSetting> settings,
                                         std::span<std::uint64_t> values);

}  // namespace silk::support
