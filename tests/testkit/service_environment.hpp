// The environment a service under test starts with: the test process's own,
// with the variables a test sets or removes for that one service. The test
// process's environment is never changed, so no test leaves a setting behind
// for the next one in the same process.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace silk::testing {

class ServiceEnvironment {
 public:
  ServiceEnvironment() = default;
  // The test process's environment with each of `values` set.
  ServiceEnvironment(std::initializer_list<std::pair<const std::string, std::string>> values);

  // The service sees `name` with `value`.
  ServiceEnvironment& set(const std::string& name, const std::string& value);
  // The service sees no `name`, whatever the test process has.
  ServiceEnvironment& unset(const std::string& name);
  // `value` for `name` unless the service would see one already.
  ServiceEnvironment& set_unless_present(const std::string& name, const std::string& value);

  // What the service sees for `name`; nothing when it sees no such variable.
  std::optional<std::string> value(const std::string& name) const;
  // Every NAME=value the service sees, for execve.
  std::vector<std::string> entries() const;

 private:
  // By name: the value set, or nothing for a variable removed.
  std::map<std::string, std::optional<std::string>> changes_;
};

}  // namespace silk::testing
