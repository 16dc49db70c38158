// The load settings from the environment: defaults, values, and bad values
// refused with a text that names the variable.
#include "shell/load_settings.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace silk::shell {
namespace {

using namespace std::chrono_literals;
using Environment = std::map<std::string, std::string>;

std::variant<LoadSettings, std::string> read_from(const Environment& environment, unsigned cpus = 4) {
  return read_load_settings(
      [&](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
      },
      cpus);
}

TEST(LoadSettings, DefaultsAreTwiceTheCpusA128MiBBudgetAndAMinuteToReadAndToWrite) {
  const auto read = read_from({}, 3);
  ASSERT_TRUE(std::holds_alternative<LoadSettings>(read));
  const LoadSettings& settings = std::get<LoadSettings>(read);
  EXPECT_EQ(settings.jobs, 6u);
  EXPECT_EQ(settings.body_memory_bytes, std::size_t{128} << 20);
  EXPECT_EQ(settings.read_timeout, 60s);
  EXPECT_EQ(settings.idle_timeout, 0s);
  EXPECT_EQ(settings.write_timeout, 60s);
}

TEST(LoadSettings, TakesEachVariableAndZeroForNoBound) {
  const auto read = read_from({{"SILKBRIDGE_JOBS", "0"},
                               {"SILKBRIDGE_BODY_MEMORY", "16"},
                               {"SILKBRIDGE_READ_TIMEOUT", "0"},
                               {"SILKBRIDGE_IDLE_TIMEOUT", "75"},
                               {"SILKBRIDGE_WRITE_TIMEOUT", "0"}});
  ASSERT_TRUE(std::holds_alternative<LoadSettings>(read));
  const LoadSettings& settings = std::get<LoadSettings>(read);
  EXPECT_EQ(settings.jobs, 0u);
  EXPECT_EQ(settings.body_memory_bytes, std::size_t{16} << 20);
  EXPECT_EQ(settings.read_timeout, 0s);
  EXPECT_EQ(settings.idle_timeout, 75s);
  EXPECT_EQ(settings.write_timeout, 0s);
}

TEST(LoadSettings, RefusesWhatIsNotAWholeNumberInRange) {
  const std::vector<std::pair<Environment, std::string>> cases = {
      {{{"SILKBRIDGE_JOBS", "two"}}, "SILKBRIDGE_JOBS=\"two\": expected a whole number of jobs from 0 to 100000"},
      {{{"SILKBRIDGE_JOBS", "-1"}}, "SILKBRIDGE_JOBS=\"-1\": expected a whole number of jobs from 0 to 100000"},
      {{{"SILKBRIDGE_BODY_MEMORY", "64M"}},
       "SILKBRIDGE_BODY_MEMORY=\"64M\": expected a whole number of MiB from 0 to 1048576"},
      {{{"SILKBRIDGE_READ_TIMEOUT", ""}},
       "SILKBRIDGE_READ_TIMEOUT=\"\": expected a whole number of seconds from 0 to 86400"},
      {{{"SILKBRIDGE_WRITE_TIMEOUT", "-1"}},
       "SILKBRIDGE_WRITE_TIMEOUT=\"-1\": expected a whole number of seconds from 0 to 86400"},
      {{{"SILKBRIDGE_IDLE_TIMEOUT", "86401"}},
       "SILKBRIDGE_IDLE_TIMEOUT=\"86401\": expected a whole number of seconds from 0 to 86400"},
      {{{"SILKBRIDGE_READ_TIMEOUT", " 5"}},
       "SILKBRIDGE_READ_TIMEOUT=\" 5\": expected a whole number of seconds from 0 to 86400"},
  };
  for (const auto& [environment, error] : cases) {
    SCOPED_TRACE(error);
    const auto read = read_from(environment);
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    EXPECT_EQ(std::get<std::string>(read), error);
  }
}

}  // namespace
}  // namespace silk::shell
