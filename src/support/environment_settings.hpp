// The service's settings are environment variables, read once at the start
// through this one reader. Every reader returns its value or a refusal: the
// value that cannot be taken, told in one shape, NAME="value": expected ...,
// which `main` prints before it exits 1.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace silk::support {

// The value of an environment variable, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The text of a setting, or null when it is not set.
const char* setting_text(const EnvironmentLookup& lookup, const char* name);

// A value that cannot be taken: `line` is NAME="text": expected ...
struct SettingRefusal {
  std::string line;
  bool operator==(const SettingRefusal&) const = default;
};

// The one shape of a refused value: NAME="text": expected `expected`.
SettingRefusal refused_setting(std::string_view name, std::string_view text, std::string_view expected);

// What every settings reader returns.
template <class Value>
using SettingRead = std::variant<Value, SettingRefusal>;

// Takes the values of several reads in turn and keeps the first refusal, so
// that a reader of many settings (and `main`) tells the first bad one. A
// refused read gives a default value, which the caller drops.
class FirstRefusal {
 public:
  template <class Value>
  Value take(SettingRead<Value> read) {
    if (Value* value = std::get_if<Value>(&read)) return std::move(*value);
    if (!refusal_) refusal_ = std::get<SettingRefusal>(std::move(read));
    return Value{};
  }
  const std::optional<SettingRefusal>& refusal() const { return refusal_; }

  // `value`, unless a read was refused.
  template <class Value>
  SettingRead<Value> result(Value value) const {
    if (refusal_) return *refusal_;
    return value;
  }

 private:
  std::optional<SettingRefusal> refusal_;
};

// A whole number: digits only, no sign, no spaces, no suffix.
struct WholeNumberSetting {
  const char* name;
  std::uint64_t fallback;  // when the variable is not set
  std::uint64_t largest;
  const char* unit;  // "seconds", "MiB"; empty: a bare number
};

SettingRead<std::uint64_t> read_setting(const EnvironmentLookup& lookup, const WholeNumberSetting& setting);

}  // namespace silk::support
