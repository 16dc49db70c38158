// A table of whole-number settings, each row bound to the field of a
// settings struct it fills by member pointer. A field's default is the
// value the struct's own initializer gives it.
#pragma once

#include "support/environment_settings.hpp"

#include <chrono>
#include <cstdint>
#include <span>
#include <variant>

namespace silk::support {

template <class Settings>
struct SettingRow {
  using Field = std::variant<std::uint64_t Settings::*, std::chrono::seconds Settings::*, bool Settings::*>;

  const char* name;
  Field field;
  std::uint64_t largest;  // in `unit`
  const char* unit = "";  // "seconds", "MiB"; empty: a bare number
  // What one of the unit is in the field: 1 << 20 for a MiB setting kept in bytes.
  std::uint64_t unit_size = 1;
};

namespace setting_field {

inline std::uint64_t number(std::uint64_t value) { return value; }
inline std::uint64_t number(std::chrono::seconds value) { return static_cast<std::uint64_t>(value.count()); }
inline std::uint64_t number(bool value) { return value ? 1 : 0; }

inline void store(std::uint64_t& field, std::uint64_t value) { field = value; }
inline void store(std::chrono::seconds& field, std::uint64_t value) {
  field = std::chrono::seconds(static_cast<std::chrono::seconds::rep>(value));
}
inline void store(bool& field, std::uint64_t value) { field = value != 0; }

}  // namespace setting_field

// The settings with each row's variable read into its field, or the refusal
// of the first bad one.
template <class Settings>
SettingRead<Settings> read_setting_rows(const EnvironmentLookup& lookup, std::span<const SettingRow<Settings>> rows) {
  Settings settings{};
  FirstRefusal check;
  for (const SettingRow<Settings>& row : rows) {
    std::visit(
        [&](auto field) {
          const std::uint64_t fallback = setting_field::number(settings.*field) / row.unit_size;
          const std::uint64_t value = check.take(read_setting(lookup, {row.name, fallback, row.largest, row.unit}));
          setting_field::store(settings.*field, value * row.unit_size);
        },
        row.field);
  }
  return check.result(std::move(settings));
}

}  // namespace silk::support
