// An environment of the tests' making, for the settings readers: a map from
// variable name to value, read through the lookup the service reads its
// real environment with. A name not in the map is unset.
#pragma once

#include "support/environment_settings.hpp"

#include <map>
#include <string>

namespace silk::testing {

using Environment = std::map<std::string, std::string>;

// Reads `environment`, which must outlive the lookup.
inline support::EnvironmentLookup lookup_in(const Environment& environment) {
  return [&environment](const char* name) -> const char* {
    const auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
  };
}

}  // namespace silk::testing
