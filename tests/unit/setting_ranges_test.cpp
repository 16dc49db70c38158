// Every whole-number setting at the edges of its range, through the reader
// the service really uses: 0 and the largest value are taken, one more is
// refused in the one shape that names the variable and the range.
#include "conversion/job_slots.hpp"
#include "conversion/tool_limits.hpp"
#include "shell/load_settings.hpp"
#include "testkit/environment_map.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fmt/format.h>
#include <functional>
#include <string>
#include <variant>

namespace silk::conversion {
namespace {

using silk::testing::Environment;
using silk::testing::lookup_in;

// A reader's value for its variable, or its refusal.
using Read = std::function<support::SettingRead<std::uint64_t>(const Environment&)>;

// Turns a reader of a whole settings struct into a Read of one field: the reader runs on the
// environment, `field` picks its number out of the result, and a refusal passes through unchanged.
// Taking the reader as a function pointer lets the compiler deduce Settings from it.
template <class Settings, class Field>
Read reading(support::SettingRead<Settings> (*reader)(const support::EnvironmentLookup&), Field field) {
  return [reader, field](const Environment& environment) -> support::SettingRead<std::uint64_t> {
    auto read = reader(lookup_in(environment));
    // The refusal has to be returned first: std::get on the next line throws if the variant holds
    // no settings.
    if (auto* refusal = std::get_if<support::SettingRefusal>(&read)) return *refusal;
    return field(std::get<Settings>(read));
  };
}

TEST(SettingRanges, EachSettingTakesZeroAndItsLargestAndRefusesOneMore) {
  // 86,400 seconds; a_year is 366 of these days, 31,622,400 seconds.
  constexpr std::uint64_t a_day = 24 * 60 * 60;
  constexpr std::uint64_t a_year = 366ULL * a_day;
  // `largest` is in the unit the variable is written in. An empty `unit` means the refusal carries
  // no "of ..." part.
  struct Case {
    std::string variable;
    std::uint64_t largest;
    std::string unit;
    Read read;
  };
  // Each row converts its field back to the unit of the variable, so that the value read can be
  // compared with the number written. Fields held in bytes are shifted down by 20: 1048576 MiB are
  // 2^40 bytes, and the shift gives 1048576 again.
  const Case cases[] = {
      {"SILKBRIDGE_JOBS", 100000, "jobs",
       [](const Environment& environment) -> support::SettingRead<std::uint64_t> {
         // This reader takes a second argument and yields a bare count instead of a struct, so it
         // does not fit reading() and repeats its refusal handling here.
         auto read = read_job_slot_count(lookup_in(environment), 4);
         if (auto* refusal = std::get_if<support::SettingRefusal>(&read)) return *refusal;
         return std::get<std::size_t>(read);
       }},
      {"SILKBRIDGE_BODY_MEMORY", 1 << 20, "MiB",
       reading(&shell::read_load_settings, [](const shell::LoadSettings& s) { return s.body_memory_bytes >> 20; })},
      {"SILKBRIDGE_READ_TIMEOUT", a_day, "seconds",
       reading(&shell::read_load_settings,
               [](const shell::LoadSettings& s) { return static_cast<std::uint64_t>(s.read_timeout.count()); })},
      {"SILKBRIDGE_IDLE_TIMEOUT", a_day, "seconds",
       reading(&shell::read_load_settings,
               [](const shell::LoadSettings& s) { return static_cast<std::uint64_t>(s.idle_timeout.count()); })},
      {"SILKBRIDGE_WRITE_TIMEOUT", a_day, "seconds",
       reading(&shell::read_load_settings,
               [](const shell::LoadSettings& s) { return static_cast<std::uint64_t>(s.write_timeout.count()); })},
      {"SILKBRIDGE_MIN_BODY_RATE", std::uint64_t{1} << 30, "bytes per second",
       reading(&shell::read_load_settings, [](const shell::LoadSettings& s) { return s.min_body_rate; })},
      {"SILKBRIDGE_MAX_CONNECTIONS", 1 << 20, "connections",
       reading(&shell::read_load_settings,
               [](const shell::LoadSettings& s) { return static_cast<std::uint64_t>(s.max_connections); })},
      {"SILKBRIDGE_UPLOAD_DISK", 1 << 24, "MiB",
       reading(&shell::read_load_settings, [](const shell::LoadSettings& s) { return s.upload_disk_bytes >> 20; })},
      {"SILKBRIDGE_MAX_AUDIO_SECONDS", a_year, "seconds",
       reading(&read_tool_limits, [](const ToolLimits& s) { return s.max_audio_seconds; })},
      {"SILKBRIDGE_TOOL_TIMEOUT", a_year, "seconds",
       reading(&read_tool_limits, [](const ToolLimits& s) { return s.timeout_seconds; })},
      {"SILKBRIDGE_TOOL_MEMORY", 1 << 20, "MiB", reading(&read_tool_limits, [](const ToolLimits& s) { return s.memory_mib; })},
      {"SILKBRIDGE_CONFINE_TOOLS", 1, "",
       reading(&read_tool_limits, [](const ToolLimits& s) { return std::uint64_t{s.confine ? 1U : 0U}; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    // The 0 is spelled as std::uint64_t because both elements of the braced list must have one
    // type.
    for (const std::uint64_t taken : {std::uint64_t{0}, c.largest}) {
      // Only the variable under test is set, so a refusal here cannot stem from another setting's
      // value.
      const auto read = c.read({{c.variable, std::to_string(taken)}});
      // An assertion rather than an expectation, since the std::get below would throw on a
      // refusal. The message is evaluated only on failure, when the variant does hold a refusal.
      ASSERT_TRUE(std::holds_alternative<std::uint64_t>(read)) << std::get<support::SettingRefusal>(read).line;
      EXPECT_EQ(std::get<std::uint64_t>(read), taken);
    }
    // The sum cannot wrap: the largest limit in the table is 2^30.
    const std::string over = std::to_string(c.largest + 1);
    const auto refused = c.read({{c.variable, over}});
    ASSERT_TRUE(std::holds_alternative<support::SettingRefusal>(refused)) << over << " was taken";
    // The trailing space separates the unit from "from". With a unit the line reads
    // SILKBRIDGE_JOBS="100001": expected a whole number of jobs from 0 to 100000; without one,
    // SILKBRIDGE_CONFINE_TOOLS="2": expected a whole number from 0 to 1.
    const std::string unit = c.unit.empty() ? "" : c.unit + " ";
    EXPECT_EQ(std::get<support::SettingRefusal>(refused).line,
              fmt::format("{}=\"{}\": expected a whole number {}from 0 to {}", c.variable, over,
                          c.unit.empty() ? "" : "of " + unit, c.largest));
  }
}

// What 0 means for each limit the tools run under: no bound at all.
TEST(SettingRanges, ZeroToolLimitsBoundNothing) {
  // All four variables are set because an unset one would fall back to its default, which is not
  // 0.
  const Environment environment{{"SILKBRIDGE_MAX_AUDIO_SECONDS", "0"},
                                {"SILKBRIDGE_TOOL_TIMEOUT", "0"},
                                {"SILKBRIDGE_TOOL_MEMORY", "0"},
                                {"SILKBRIDGE_CONFINE_TOOLS", "0"}};
  auto read = read_tool_limits(lookup_in(environment));
  ASSERT_TRUE(std::holds_alternative<ToolLimits>(read));
  const ToolLimits& limits = std::get<ToolLimits>(read);
  EXPECT_EQ(limits.output_bytes(), 0u);
  // An unbounded time is an empty optional, whereas the byte and descriptor limits say the same
  // with 0.
  EXPECT_FALSE(limits.timeout());
  const support::ProcessLimits process = limits.process_limits();
  EXPECT_EQ(process.file_size_bytes, 0u);
  EXPECT_EQ(process.data_bytes, 0u);
  EXPECT_EQ(process.open_files, 0u);
}

}  // namespace
}  // namespace silk::conversion
