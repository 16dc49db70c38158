// The server's load settings from the environment: the defaults, each
// variable read into its own field in its unit, and the admin port's share
// of the connection cap (bad values: setting_ranges_test.cpp).
#include "shell/load_settings.hpp"

#include "testkit/environment_map.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace silk::shell {
namespace {

using testing::Environment;

// The fields in the order of `variables`, each in its variable's unit.
std::vector<std::uint64_t> in_units(const LoadSettings& settings) {
  return {settings.body_memory_bytes >> 20,
          static_cast<std::uint64_t>(settings.read_timeout.count()),
          static_cast<std::uint64_t>(settings.idle_timeout.count()),
          static_cast<std::uint64_t>(settings.write_timeout.count()),
          settings.min_body_rate,
          settings.max_connections,
          settings.upload_disk_bytes >> 20};
}

const char* const variables[] = {"SILKBRIDGE_BODY_MEMORY",   "SILKBRIDGE_READ_TIMEOUT",   "SILKBRIDGE_IDLE_TIMEOUT",
                                 "SILKBRIDGE_WRITE_TIMEOUT", "SILKBRIDGE_MIN_BODY_RATE", "SILKBRIDGE_MAX_CONNECTIONS",
                                 "SILKBRIDGE_UPLOAD_DISK"};

// Each variable set to its own value, so that a value read into another
// field shows.
Environment each_set_to(const std::vector<std::uint64_t>& values) {
  Environment environment;
  for (std::size_t i = 0; i < values.size(); ++i) environment[variables[i]] = std::to_string(values[i]);
  return environment;
}

TEST(LoadSettings, DefaultsAndEachVariableInItsOwnFieldAndUnit) {
  struct Case {
    std::string name;
    Environment environment;
    std::vector<std::uint64_t> expected;
  };
  const Case cases[] = {
      // A 128 MiB body budget, a minute to read and to write, nginx's idle
      // time, Kestrel's least rate, 1024 connections and 512 MiB of disk.
      {"defaults", {}, {128, 60, 75, 60, 240, 1024, 512}},
      {"each its own value", each_set_to({16, 1, 2, 3, 4, 50, 5}), {16, 1, 2, 3, 4, 50, 5}},
      {"zero for no bound", each_set_to({0, 0, 0, 0, 0, 0, 0}), {0, 0, 0, 0, 0, 0, 0}},
      {"one set, the others their defaults", {{"SILKBRIDGE_WRITE_TIMEOUT", "9"}}, {128, 60, 75, 9, 240, 1024, 512}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_load_settings(testing::lookup_in(c.environment));
    ASSERT_TRUE(std::holds_alternative<LoadSettings>(read)) << std::get<support::SettingRefusal>(read).line;
    EXPECT_EQ(in_units(std::get<LoadSettings>(read)), c.expected);
  }
}

// The admin port keeps its few connections whatever the cap; the service
// port is never left with none.
TEST(LoadSettings, TheConnectionCapLeavesTheAdminPortItsOwnShare) {
  const std::vector<std::pair<std::size_t, ConnectionCaps>> cases = {
      {1024, {.service = 1016, .admin = 8}}, {9, {.service = 1, .admin = 8}}, {1, {.service = 1, .admin = 8}},
      {0, {.service = 0, .admin = 0}}};
  for (const auto& [max, caps] : cases) {
    SCOPED_TRACE(max);
    EXPECT_EQ(connection_caps(max).service, caps.service);
    EXPECT_EQ(connection_caps(max).admin, caps.admin);
  }
}

}  // namespace
}  // namespace silk::shell
