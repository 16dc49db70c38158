/*
 * Reads a whole-number setting through the caller's lookup and turns text that does not parse or
 * exceeds the limit into a refusal.
 */
#include "support/environment_settings.hpp"

#include <fmt/format.h>

#include <charconv>

namespace silk::support {
namespace {

std::optional<std::uint64_t> whole_number(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  // Parsing stops at the first non-digit, so "10s" yields 10 but leaves `end` short of the text
  // and is refused; a value past 64 bits sets `error`.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

const char* setting_text(const EnvironmentLookup& lookup, const char* name) { return lookup(name); }

SettingRefusal refused_setting(std::string_view name, std::string_view text, std::string_view expected) {
  return {fmt::format("{}=\"{}\": expected {}", name, text, expected)};
}

SettingRead<std::uint64_t> read_setting(const EnvironmentLookup& lookup, const WholeNumberSetting& setting) {
  const char* text = setting_text(lookup, setting.name);
  // Only an unset variable gets the fallback, which is not checked against `largest`; empty text
  // is refused.
  if (text == nullptr) return setting.fallback;
  const std::optional<std::uint64_t> value = whole_number(text);
  if (value && *value <= setting.largest) return *value;
  const std::string number =
      *setting.unit == '\0' ? "a whole number" : fmt::format("a whole number of {}", setting.unit);
  return refused_setting(setting.name, text, fmt::format("{} from 0 to {}", number, setting.largest));
}

}  // namespace silk::support
