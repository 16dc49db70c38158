// The environment a service under test starts with: the test process's own,
// changed for that service alone. A variable set replaces the inherited
// one, a variable removed is not inherited, and nothing else changes.
#include "testkit/service_environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace silk::testing {
namespace {

// The entries for `name`, as NAME=value.
std::vector<std::string> entries_named(const ServiceEnvironment& environment, const std::string& name) {
  // Every match is kept, so a variable listed twice shows up as two entries instead of passing
  // unnoticed.
  std::vector<std::string> found;
  for (const std::string& entry : environment.entries()) {
    // The "=" keeps a longer name that merely begins with this one from matching.
    if (entry.starts_with(name + "=")) found.push_back(entry);
  }
  return found;
}

TEST(ServiceEnvironment, ChangesReplaceOrRemoveWhatIsInheritedAndAddNothingElse) {
  const char* inherited = std::getenv("PATH");
  if (inherited == nullptr) GTEST_SKIP() << "the test process has no PATH to inherit";
  // Copied because the text getenv() points to belongs to the environment and may change with it.
  const std::string path = inherited;
  const std::string fresh = "SILKBRIDGE_TEST_KIT_NEVER_SET";
  // If this name were inherited, the expected entries and the totals below would be wrong.
  ASSERT_EQ(std::getenv(fresh.c_str()), nullptr);
  struct Case {
    std::string name;
    ServiceEnvironment environment;
    std::vector<std::string> path_entries;
    std::vector<std::string> fresh_entries;
  };
  // Changes apply in the order of the calls, and the later of set and unset wins.
  // set_unless_present looks at the inherited variables and at the earlier changes, so it fills in
  // PATH after a removal but leaves an earlier set alone.
  const Case cases[] = {
      {"unchanged", {}, {"PATH=" + path}, {}},
      {"set", ServiceEnvironment{}.set("PATH", "/elsewhere").set(fresh, "1"), {"PATH=/elsewhere"}, {fresh + "=1"}},
      {"set empty", ServiceEnvironment{}.set("PATH", ""), {"PATH="}, {}},
      {"removed", ServiceEnvironment{}.unset("PATH").unset(fresh), {}, {}},
      {"set, then removed", ServiceEnvironment{}.set(fresh, "1").unset(fresh), {"PATH=" + path}, {}},
      {"removed, then set", ServiceEnvironment{}.unset("PATH").set("PATH", "/again"), {"PATH=/again"}, {}},
      {"set unless present",
       ServiceEnvironment{}.set_unless_present("PATH", "/no").set_unless_present(fresh, "default"),
       {"PATH=" + path},
       {fresh + "=default"}},
      {"set unless present, after a removal", ServiceEnvironment{}.unset("PATH").set_unless_present("PATH", "/yes"),
       {"PATH=/yes"}, {}},
      {"set unless present, after a set", ServiceEnvironment{{{fresh, "mine"}}}.set_unless_present(fresh, "default"),
       {"PATH=" + path}, {fresh + "=mine"}},
  };
  const std::size_t inherited_count = ServiceEnvironment{}.entries().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(entries_named(c.environment, "PATH"), c.path_entries);
    EXPECT_EQ(entries_named(c.environment, fresh), c.fresh_entries);
    // The inherited total includes PATH once, so that one is taken off and the expected entries
    // are added. "set" gives one more than inherited (-1 + 1 + 1), "removed" one less.
    EXPECT_EQ(c.environment.entries().size(),
              inherited_count - 1 + c.path_entries.size() + c.fresh_entries.size());
    const std::optional<std::string> seen = c.environment.value("PATH");
    // substr(5) drops "PATH=". A variable set to nothing must therefore read as an empty string,
    // while a removed one has no value at all.
    EXPECT_EQ(seen, c.path_entries.empty() ? std::nullopt : std::optional(c.path_entries.front().substr(5)));
  }
  // The test process's own environment is as it was.
  ASSERT_NE(std::getenv("PATH"), nullptr);
  EXPECT_EQ(std::string(std::getenv("PATH")), path);
  EXPECT_EQ(std::getenv(fresh.c_str()), nullptr);
}

}  // namespace
}  // namespace silk::testing
