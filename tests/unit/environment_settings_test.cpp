// The one reader of the service's settings: a whole number is digits only
// and at most its largest, an unset variable takes its default, and every
// refused value is told in one shape naming the variable, the value and
// what was expected.
#include "support/environment_settings.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace silk::support {
namespace {

using Environment = std::map<std::string, std::string>;

// The returned lookup keeps a reference to the map and hands out pointers into its strings, so the
// map must outlive it and stay unchanged while it is in use. A null pointer means unset, which
// differs from a variable set to the empty string.
EnvironmentLookup lookup_in(const Environment& environment) {
  return [&environment](const char* name) -> const char* {
    const auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
  };
}

// In order: the variable, its default, the largest value taken, and the unit named in a refusal.
constexpr WholeNumberSetting minutes{"SILKBRIDGE_EXAMPLE", 7, 1440, "minutes"};

TEST(EnvironmentSettings, AWholeNumberInRangeIsTakenAndAnUnsetOneIsItsDefault) {
  // Both ends of the range, 0 and 1440, are accepted. Leading zeros do not mean octal: 0012 is 12.
  // Another variable's bad value has no effect, so the default 7 is read.
  const std::vector<std::pair<Environment, std::uint64_t>> cases = {
      {{}, 7}, {{{"SILKBRIDGE_EXAMPLE", "0"}}, 0}, {{{"SILKBRIDGE_EXAMPLE", "1440"}}, 1440},
      {{{"SILKBRIDGE_EXAMPLE", "0012"}}, 12}, {{{"SILKBRIDGE_OTHER", "x"}}, 7}};
  for (const auto& [environment, value] : cases) {
    SCOPED_TRACE(::testing::PrintToString(environment));
    const auto read = read_setting(lookup_in(environment), minutes);
    // The streamed message is evaluated only if the assertion fails, so std::get asks for the
    // string only when the number is absent.
    ASSERT_TRUE(std::holds_alternative<std::uint64_t>(read)) << std::get<std::string>(read);
    EXPECT_EQ(std::get<std::uint64_t>(read), value);
  }
}

TEST(EnvironmentSettings, ABadValueIsRefusedWithTheVariableTheValueAndTheRange) {
  // An empty value is refused and does not fall back to the default. 1441 is one over the largest,
  // and the last value does not fit in 64 bits, so it must not wrap round into the range.
  for (const std::string bad : {"", "two", "-1", "+1", " 5", "5 ", "5s", "1.5", "0x10", "1441",
                                "99999999999999999999999"}) {
    SCOPED_TRACE(bad);
    const Environment environment{{"SILKBRIDGE_EXAMPLE", bad}};
    const auto read = read_setting(lookup_in(environment), minutes);
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    EXPECT_EQ(std::get<std::string>(read),
              "SILKBRIDGE_EXAMPLE=\"" + bad + "\": expected a whole number of minutes from 0 to 1440");
  }
  const Environment environment{{"SILKBRIDGE_SWITCH", "yes"}};
  // An empty unit drops the "of ..." part from the message, and a largest value of 1 makes the
  // setting a switch.
  const auto read = read_setting(lookup_in(environment), {"SILKBRIDGE_SWITCH", 1, 1, ""});
  EXPECT_EQ(std::get<std::string>(read), "SILKBRIDGE_SWITCH=\"yes\": expected a whole number from 0 to 1");
  EXPECT_EQ(refused_setting("SILKBRIDGE_ADDRESS", "here", "host:port"),
            "SILKBRIDGE_ADDRESS=\"here\": expected host:port");
}

TEST(EnvironmentSettings, SeveralAreReadInOrderAndTheFirstBadOneIsTold) {
  const WholeNumberSetting settings[] = {minutes, {"SILKBRIDGE_SECOND", 2, 9, "jobs"}, {"SILKBRIDGE_THIRD", 3, 9, "jobs"}};
  // Starting from zeros shows that defaults are written too: only the second variable is set, yet
  // 7 and 3 appear on either side of its 5.
  std::uint64_t values[3] = {};
  const Environment good{{"SILKBRIDGE_SECOND", "5"}};
  EXPECT_EQ(read_settings(lookup_in(good), settings, values), std::nullopt);
  EXPECT_EQ(std::vector<std::uint64_t>(values, values + 3), (std::vector<std::uint64_t>{7, 5, 3}));

  // Both values are bad, but the result names only the second setting, the earlier of the two in
  // the array.
  const Environment bad{{"SILKBRIDGE_SECOND", "x"}, {"SILKBRIDGE_THIRD", "y"}};
  EXPECT_EQ(read_settings(lookup_in(bad), settings, values),
            "SILKBRIDGE_SECOND=\"x\": expected a whole number of jobs from 0 to 9");
}

}  // namespace
}  // namespace silk::support
