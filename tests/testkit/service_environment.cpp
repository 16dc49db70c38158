/*
 * Keeps a set of changes laid over this process's own environment, which is itself never modified.
 * Lookups and the final list consult the changes first and read the inherited variables at the
 * time of the call.
 */
#include "testkit/service_environment.hpp"

#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace silk::testing {

ServiceEnvironment::ServiceEnvironment(std::initializer_list<std::pair<const std::string, std::string>> values) {
  for (const auto& [name, value] : values) set(name, value);
}

ServiceEnvironment& ServiceEnvironment::set(const std::string& name, const std::string& value) {
  changes_[name] = value;
  return *this;
}

ServiceEnvironment& ServiceEnvironment::unset(const std::string& name) {
  // The empty value stays in the map as a mark of removal; erasing the key would let the inherited
  // value show through again.
  changes_[name] = std::nullopt;
  return *this;
}

ServiceEnvironment& ServiceEnvironment::set_unless_present(const std::string& name, const std::string& value) {
  if (!this->value(name)) set(name, value);
  return *this;
}

std::optional<std::string> ServiceEnvironment::value(const std::string& name) const {
  if (const auto changed = changes_.find(name); changed != changes_.end()) return changed->second;
  const char* inherited = std::getenv(name.c_str());
  return inherited == nullptr ? std::nullopt : std::optional<std::string>(inherited);
}

std::vector<std::string> ServiceEnvironment::entries() const {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string name(text.substr(0, text.find('=')));
    // Changed names are left out here, so a replaced variable appears once and a removed one not
    // at all.
    if (!changes_.contains(name)) entries.emplace_back(text);
  }
  for (const auto& [name, value] : changes_) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

}  // namespace silk::testing
