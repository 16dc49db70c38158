// The server's load settings from the environment: defaults, and each
// variable read (bad values: environment_settings_test.cpp).
#include "shell/load_settings.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace silk::shell {
namespace {

using namespace std::chrono_literals;
using Environment = std::map<std::string, std::string>;

std::variant<LoadSettings, std::string> read_from(const Environment& environment) {
  return read_load_settings([&](const char* name) -> const char* {
    const auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
  });
}

TEST(LoadSettings, DefaultsAreA128MiBBudgetAndAMinuteToReadAndToWrite) {
  const auto read = read_from({});
  ASSERT_TRUE(std::holds_alternative<LoadSettings>(read));
  const LoadSettings& settings = std::get<LoadSettings>(read);
  EXPECT_EQ(settings.body_memory_bytes, std::size_t{128} << 20);
  EXPECT_EQ(settings.read_timeout, 60s);
  EXPECT_EQ(settings.idle_timeout, 0s);
  EXPECT_EQ(settings.write_timeout, 60s);
  EXPECT_EQ(settings.upload_disk_bytes, std::uint64_t{512} << 20);
}

TEST(LoadSettings, TakesEachVariableAndZeroForNoBound) {
  const auto read = read_from({{"SILKBRIDGE_BODY_MEMORY", "16"},
                               {"SILKBRIDGE_READ_TIMEOUT", "0"},
                               {"SILKBRIDGE_IDLE_TIMEOUT", "75"},
                               {"SILKBRIDGE_WRITE_TIMEOUT", "0"},
                               {"SILKBRIDGE_UPLOAD_DISK", "3"}});
  ASSERT_TRUE(std::holds_alternative<LoadSettings>(read));
  const LoadSettings& settings = std::get<LoadSettings>(read);
  EXPECT_EQ(settings.body_memory_bytes, std::size_t{16} << 20);
  EXPECT_EQ(settings.read_timeout, 0s);
  EXPECT_EQ(settings.idle_timeout, 75s);
  EXPECT_EQ(settings.write_timeout, 0s);
  EXPECT_EQ(settings.upload_disk_bytes, std::uint64_t{3} << 20);
}

}  // namespace
}  // namespace silk::shell
