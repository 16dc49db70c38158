/*
 * Feeds argument lists to parse_command_line and looks at which alternative comes back:
 * ConvertOptions for a run, UsageError for a refusal. A helper unwraps accepted lines so that
 * fields can be compared directly, while the table of rates and bit rates checks just the
 * alternative. The number passed beside the arguments is the count of usable cores, from which the
 * default number of jobs is taken.
 */
#include "convert/convert_options.hpp"

#include <gtest/gtest.h>

namespace silk::convert {
namespace {

// Assumes 6 usable cores. A line that is not a run is reported as a non-fatal failure and default
// options are returned, because a fatal assertion cannot be used in a function that returns a
// value.
ConvertOptions parsed(const std::vector<std::string>& arguments) {
  const Command command = parse_command_line(arguments, 6);
  const auto* options = std::get_if<ConvertOptions>(&command);
  if (options == nullptr) {
    const auto* error = std::get_if<UsageError>(&command);
    ADD_FAILURE() << "not a run: " << (error ? error->message : "usage or version");
    return {};
  }
  return *options;
}

TEST(ConvertCommandOptions, BothSpellingsOfAValueAndEveryOptionAreRead) {
  // Values come both after "=" and as the next argument. The "--" ends the options, so
  // "--weird-name" is taken as a path although it begins like an option.
  const ConvertOptions options = parsed({"--to=silk", "--rate", "16000", "--bitrate=30000", "--silk", "sdk", "--out",
                                         "out", "-j", "3", "--force", "-q", "a", "--", "--weird-name"});
  EXPECT_EQ(options.to, Target::silk);
  EXPECT_EQ(options.rate, 16000u);
  EXPECT_EQ(options.bitrate, 30000u);
  EXPECT_EQ(options.silk, SilkVariant::sdk);
  EXPECT_EQ(options.out, std::filesystem::path("out"));
  EXPECT_EQ(options.jobs, 3u);
  EXPECT_TRUE(options.force);
  EXPECT_TRUE(options.quiet);
  EXPECT_EQ(options.paths, (std::vector<std::filesystem::path>{"a", "--weird-name"}));
}

TEST(ConvertCommandOptions, DefaultsAreMp3BesideEachInputOnTheUsableCoresCappedAtTheJobLimit) {
  const ConvertOptions options = parsed({"a"});
  EXPECT_EQ(options.to, Target::mp3);
  EXPECT_FALSE(options.rate || options.bitrate || options.out || options.force || options.quiet);
  EXPECT_EQ(options.jobs, 6u);
  // The default is lowered to the limit without complaint, whereas an explicit --jobs above it is
  // refused, as the 101 in the table below shows.
  const Command many = parse_command_line({"a"}, 512);
  EXPECT_EQ(std::get<ConvertOptions>(many).jobs, max_jobs);
}

TEST(ConvertCommandOptions, RatesAndBitRatesAreCheckedAgainstTheTarget) {
  struct Case {
    std::vector<std::string> arguments;
    bool accepted;
  };
  // The same number can be right for one target and wrong for another: 22050 is refused for silk
  // and taken for mp3. Lines without --to are checked against the default target, mp3.
  const Case cases[] = {
      {{"--to", "silk", "--rate", "24000"}, true},  {{"--to", "silk", "--rate", "22050"}, false},
      {{"--to", "mp3", "--rate", "22050"}, true},   {{"--to", "wav", "--rate", "7999"}, false},
      {{"--to", "pcm", "--rate", "48000"}, true},   {{"--to", "pcm", "--rate", "48001"}, false},
      {{"--to", "mp3", "--bitrate", "320000"}, true}, {{"--to", "mp3", "--bitrate", "320001"}, false},
      {{"--to", "silk", "--bitrate", "4999"}, false}, {{"--to", "ogg", "--bitrate", "6000"}, true},
      {{"--to", "pcm", "--bitrate", "64000"}, false}, {{"--rate", "-8000"}, false},
      {{"--rate", "8000x"}, false},                 {{"--jobs", "101"}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    // Adds an input path, so that a refusal comes from the option under test and not from a
    // missing input.
    arguments.push_back("a");
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const Command command = parse_command_line(arguments, 1);
    EXPECT_EQ(std::holds_alternative<ConvertOptions>(command), c.accepted);
    // Checked separately because a Command can also hold something that is neither a run nor an
    // error, which would pass for a refusal if only the first check were made.
    EXPECT_EQ(std::holds_alternative<UsageError>(command), !c.accepted);
  }
}

}  // namespace
}  // namespace silk::convert
