// The one reader of the service's settings: a whole number is digits only
// and at most its largest, an unset variable takes its default, every
// refused value is told in one shape naming the variable, the value and
// what was expected, and of several reads the first refusal is told.
#include "support/environment_settings.hpp"

#include "support/setting_rows.hpp"
#include "testkit/environment_map.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace silk::support {
namespace {

using silk::testing::Environment;
using silk::testing::lookup_in;

// In order: the variable, the default when it is unset, the largest value taken, and the unit used
// in a refusal.
constexpr WholeNumberSetting minutes{"SILKBRIDGE_EXAMPLE", 7, 1440, "minutes"};

TEST(EnvironmentSettings, AWholeNumberInRangeIsTakenAndAnUnsetOneIsItsDefault) {
  // Both ends of the range are taken, leading zeros are read as decimal (0012 is 12, not octal),
  // and a bad value in another variable has no effect.
  const std::vector<std::pair<Environment, std::uint64_t>> cases = {
      {{}, 7}, {{{"SILKBRIDGE_EXAMPLE", "0"}}, 0}, {{{"SILKBRIDGE_EXAMPLE", "1440"}}, 1440},
      {{{"SILKBRIDGE_EXAMPLE", "0012"}}, 12}, {{{"SILKBRIDGE_OTHER", "x"}}, 7}};
  for (const auto& [environment, value] : cases) {
    SCOPED_TRACE(::testing::PrintToString(environment));
    const auto read = read_setting(lookup_in(environment), minutes);
    // Fatal, since the next line would throw on a refusal. The message is built only when the
    // assertion fails, so reading the refusal there is sound.
    ASSERT_TRUE(std::holds_alternative<std::uint64_t>(read)) << std::get<SettingRefusal>(read).line;
    EXPECT_EQ(std::get<std::uint64_t>(read), value);
  }
}

TEST(EnvironmentSettings, ABadValueIsRefusedWithTheVariableTheValueAndTheRange) {
  // A variable set to nothing is refused and does not fall back to the default. 1441 is one past
  // the largest, and the last value does not fit in 64 bits, so it must be refused and not wrapped
  // round into the range.
  for (const std::string bad : {"", "two", "-1", "+1", " 5", "5 ", "5s", "1.5", "0x10", "1441",
                                "99999999999999999999999"}) {
    SCOPED_TRACE(bad);
    const Environment environment{{"SILKBRIDGE_EXAMPLE", bad}};
    const auto read = read_setting(lookup_in(environment), minutes);
    ASSERT_TRUE(std::holds_alternative<SettingRefusal>(read));
    EXPECT_EQ(std::get<SettingRefusal>(read).line,
              "SILKBRIDGE_EXAMPLE=\"" + bad + "\": expected a whole number of minutes from 0 to 1440");
  }
  const Environment environment{{"SILKBRIDGE_SWITCH", "yes"}};
  // With an empty unit the refusal says "a whole number from 0 to 1", leaving out the "of" that
  // goes with a unit.
  const auto read = read_setting(lookup_in(environment), {"SILKBRIDGE_SWITCH", 1, 1, ""});
  EXPECT_EQ(std::get<SettingRefusal>(read).line, "SILKBRIDGE_SWITCH=\"yes\": expected a whole number from 0 to 1");
  EXPECT_EQ(refused_setting("SILKBRIDGE_ADDRESS", "here", "host:port").line,
            "SILKBRIDGE_ADDRESS=\"here\": expected host:port");
}

// A settings struct of each kind of field a row can fill.
struct Example {
  // The initializers are the defaults: the rows below hold none, so an unset variable leaves its
  // field as it is here.
  std::uint64_t budget_bytes = std::uint64_t{3} << 20;
  std::chrono::seconds wait{4};
  std::uint64_t count = 5;
  bool enabled = true;
};

// Each row gives the variable, the field, the largest value and the unit, and the budget row also
// a factor from that unit to the stored one. A budget of 7 is checked against 100 and then stored
// as 7 * 1048576 = 7340032 bytes. The order of the rows also decides which of several refusals is
// told.
SettingRead<Example> read_example(const Environment& environment) {
  static const SettingRow<Example> rows[] = {
      {"SILKBRIDGE_BUDGET", &Example::budget_bytes, 100, "MiB", 1 << 20},
      {"SILKBRIDGE_WAIT", &Example::wait, 60, "seconds"},
      {"SILKBRIDGE_COUNT", &Example::count, 9, "jobs"},
      {"SILKBRIDGE_ENABLED", &Example::enabled, 1},
  };
  return read_setting_rows<Example>(lookup_in(environment), rows);
}

TEST(SettingRows, EachRowFillsItsOwnFieldInItsUnitAndAnUnsetOneKeepsItsInitializer) {
  struct Case {
    std::string name;
    Environment environment;
    Example expected;
  };
  const Case cases[] = {
      {"unset", {}, {}},
      {"each its own value",
       {{"SILKBRIDGE_BUDGET", "7"}, {"SILKBRIDGE_WAIT", "8"}, {"SILKBRIDGE_COUNT", "9"}, {"SILKBRIDGE_ENABLED", "0"}},
       {.budget_bytes = std::uint64_t{7} << 20, .wait = std::chrono::seconds(8), .count = 9, .enabled = false}},
      {"one set", {{"SILKBRIDGE_WAIT", "0"}}, {.wait = std::chrono::seconds(0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_example(c.environment);
    ASSERT_TRUE(std::holds_alternative<Example>(read)) << std::get<SettingRefusal>(read).line;
    const Example& example = std::get<Example>(read);
    // Compared field by field, as the struct has no equality operator. In the "one set" case this
    // also shows that filling one row leaves the other fields at their initializers.
    EXPECT_EQ(example.budget_bytes, c.expected.budget_bytes);
    EXPECT_EQ(example.wait, c.expected.wait);
    EXPECT_EQ(example.count, c.expected.count);
    EXPECT_EQ(example.enabled, c.expected.enabled);
  }
}

TEST(SettingRows, OfSeveralBadValuesTheFirstIsTold) {
  // Three values are bad. The count is written first here, but the wait's row comes before the
  // count's, and so the wait is the one told. Its 61 is one past its largest.
  const auto read = read_example({{"SILKBRIDGE_COUNT", "x"}, {"SILKBRIDGE_WAIT", "61"}, {"SILKBRIDGE_ENABLED", "y"}});
  ASSERT_TRUE(std::holds_alternative<SettingRefusal>(read));
  EXPECT_EQ(std::get<SettingRefusal>(read).line,
            "SILKBRIDGE_WAIT=\"61\": expected a whole number of seconds from 0 to 60");
}

}  // namespace
}  // namespace silk::support
