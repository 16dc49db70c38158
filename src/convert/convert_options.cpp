/*
 * Reads the command line into options, a request for usage or version, or a usage error. Parser
 * walks the arguments once, checking what can be judged from one option alone, and leaves the
 * checks that depend on the target or on the paths until all are read. The tables at the top drive
 * both the reading of values and the range checks. The checking functions return nothing when all
 * is well and otherwise the message for the user.
 */
#include "convert/convert_options.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace silk::convert {
namespace {

struct TargetName {
  std::string_view name;
  Target target;
};
// Read in both directions: from the name given to --to, and from a target to its file extension.
// Each name therefore has to serve as an extension as well.
constexpr std::array<TargetName, 5> target_names{{
    {"mp3", Target::mp3}, {"wav", Target::wav}, {"pcm", Target::pcm}, {"ogg", Target::ogg}, {"silk", Target::silk}}};

// The sample rates the SILK encoder takes; other outputs take any rate in range.
constexpr std::array<std::uint32_t, 4> silk_rates{8000, 12000, 16000, 24000};
// Both bounds are themselves accepted.
constexpr std::uint32_t lowest_rate = 8000;
constexpr std::uint32_t highest_rate = 48000;

struct BitrateRange {
  Target target;
  std::uint32_t lowest;
  std::uint32_t highest;
};
// A target without a row here, such as wav or pcm, takes no --bitrate at all.
constexpr std::array<BitrateRange, 3> bitrate_ranges{{
    {Target::mp3, 8000, 320000}, {Target::ogg, 6000, 510000}, {Target::silk, 5000, 100000}}};

// The whole text must be digits that fit 32 bits: "44100" is read, while "", "-1", "44100Hz" and
// "4294967296" give nothing.
std::optional<std::uint32_t> whole_number(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// SILK takes listed rates, not a range: 44100 passes for mp3 but is refused for silk.
std::optional<std::string> check_rate(Target to, std::uint32_t rate) {
  if (to == Target::silk) {
    if (std::ranges::find(silk_rates, rate) != silk_rates.end()) return std::nullopt;
    return fmt::format("--rate {}: a SILK file is 8000, 12000, 16000 or 24000 Hz", rate);
  }
  if (rate >= lowest_rate && rate <= highest_rate) return std::nullopt;
  return fmt::format("--rate {}: expected {} to {} Hz", rate, lowest_rate, highest_rate);
}

std::optional<std::string> check_bitrate(Target to, std::uint32_t bitrate) {
  const auto range = std::ranges::find(bitrate_ranges, to, &BitrateRange::target);
  if (range == bitrate_ranges.end()) return "--bitrate applies to mp3, ogg and silk only";
  if (bitrate >= range->lowest && bitrate <= range->highest) return std::nullopt;
  return fmt::format("--bitrate {}: expected {} to {} bits per second for {}", bitrate, range->lowest,
                     range->highest, extension_of(to));
}

// Cross-option checks, once every option is read.
std::optional<std::string> check_combination(const ConvertOptions& options, bool silk_given) {
  if (options.paths.empty()) return "no PATH given: name the files or folders to convert";
  // The flag is needed because the variant alone cannot tell an explicit "--silk tencent" from the
  // default.
  if (silk_given && options.to != Target::silk) return "--silk applies to --to silk only";
  if (options.rate) {
    if (auto problem = check_rate(options.to, *options.rate)) return problem;
  }
  if (options.bitrate) {
    if (auto problem = check_bitrate(options.to, *options.bitrate)) return problem;
  }
  return std::nullopt;
}

class Parser {
 public:
  Parser(const std::vector<std::string>& arguments, unsigned default_jobs) : arguments_(arguments) {
    // A default of 0, as when the number of cores is unknown, becomes 1. A value given with --jobs
    // is refused when out of range, not clamped.
    options_.jobs = std::clamp(default_jobs, 1u, max_jobs);
  }

  Command parse() {
    bool only_paths = false;
    // The index is a member because option() moves it on when it takes the next argument as a
    // value.
    for (index_ = 0; index_ < arguments_.size(); ++index_) {
      const std::string& argument = arguments_[index_];
      // A lone "-" counts as a path, and so does everything after "--", even names that begin with
      // a dash.
      if (only_paths || argument == "-" || !argument.starts_with("-")) {
        options_.paths.emplace_back(argument);
      } else if (argument == "--") {
        only_paths = true;
      } else if (argument == "-h" || argument == "--help") {
        // Returns at once, so help needs no PATH; a faulty option earlier on the line is still
        // reported instead.
        return ShowUsage{};
      } else if (argument == "--version") {
        return ShowVersion{};
      } else if (auto problem = option(argument)) {
        return UsageError{*problem};
      }
    }
    // Waits for the end because order is free: in "--rate 44100 --to silk" the rate can be refused
    // only once the target is known.
    if (auto problem = check_combination(options_, silk_given_)) return UsageError{*problem};
    return options_;
  }

 private:
  // One option (and its value); the problem with it, if any.
  std::optional<std::string> option(const std::string& argument) {
    std::string name = argument;
    std::optional<std::string> value;
    // Splits at the first equals sign, so "--out=a=b" names the folder "a=b". "--out=" gives an
    // empty value, which is not the same as none.
    if (const auto equals = argument.find('='); equals != std::string::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
    }
    if (name == "--force" || name == "--quiet" || name == "-q") {
      if (value) return fmt::format("{} takes no value", name);
      (name == "--force" ? options_.force : options_.quiet) = true;
      return std::nullopt;
    }
    // Checked before a value is looked for, so a misspelt last option is called unknown, not short
    // of a value.
    if (!takes_value(name)) return fmt::format("unknown option {}", name);
    if (!value) {
      if (index_ + 1 >= arguments_.size()) return fmt::format("{} needs a value", name);
      // The next argument is taken whatever it looks like: "--out --force" names a folder
      // "--force".
      value = arguments_[++index_];
    }
    return valued(name, *value);
  }

  static bool takes_value(const std::string& name) {
    return name == "--to" || name == "--rate" || name == "--bitrate" || name == "--silk" || name == "--out" ||
           name == "--jobs" || name == "-j";
  }

  // Stores one value, replacing that of an earlier use of the same option. Names must have passed
  // takes_value, since the last branch treats whatever is left as numeric.
  std::optional<std::string> valued(const std::string& name, const std::string& value) {
    if (name == "--to") {
      const auto found = std::ranges::find(target_names, value, &TargetName::name);
      if (found == target_names.end()) return fmt::format("--to {}: expected mp3, wav, pcm, ogg or silk", value);
      options_.to = found->target;
    } else if (name == "--silk") {
      if (value != "tencent" && value != "sdk") return fmt::format("--silk {}: expected tencent or sdk", value);
      options_.silk = value == "sdk" ? SilkVariant::sdk : SilkVariant::tencent;
      silk_given_ = true;
    } else if (name == "--out") {
      if (value.empty()) return "--out needs a folder";
      options_.out = value;
    } else {
      const auto number = whole_number(value);
      if (!number) return fmt::format("{} {}: expected a whole number", name, value);
      // Rate and bitrate are stored unchecked, as their limits depend on the target; the job count
      // depends on nothing else and is checked here.
      if (name == "--rate") options_.rate = *number;
      if (name == "--bitrate") options_.bitrate = *number;
      if (name == "--jobs" || name == "-j") {
        if (*number < 1 || *number > max_jobs) return fmt::format("{} {}: expected 1 to {}", name, value, max_jobs);
        options_.jobs = *number;
      }
    }
    return std::nullopt;
  }

  const std::vector<std::string>& arguments_;
  std::size_t index_ = 0;
  ConvertOptions options_;
  bool silk_given_ = false;
};

}  // namespace

// Every Target must have a row in target_names: the search result is dereferenced without a test.
std::string_view extension_of(Target target) {
  return std::ranges::find(target_names, target, &TargetName::target)->name;
}

Command parse_command_line(const std::vector<std::string>& arguments, unsigned default_jobs) {
  return Parser(arguments, default_jobs).parse();
}

// Formats, rates and defaults are written out here, not taken from the tables, so a change to the
// tables needs one here too.
std::string usage_text() {
  return "usage: silkbridge-convert [OPTIONS] PATH...\n"
         "Converts SILK voice messages to MP3, WAV, PCM or Ogg Opus (or any audio to SILK).\n"
         "Folders are walked recursively; files are chosen by their content, not their name.\n"
         "\n"
         "  --to FORMAT        mp3 (default), wav, pcm, ogg or silk\n"
         "  --rate HZ          output sample rate (silk: 8000, 12000, 16000 or 24000; others 8000 to 48000)\n"
         "  --bitrate BPS      bits per second, for mp3, ogg and silk\n"
         "  --silk VARIANT     tencent (default: with the leading 0x02 byte) or sdk, for --to silk\n"
         "  --out DIR          write into DIR, mirroring the folders given (default: beside each input)\n"
         "  --jobs N, -j N     files converted at once (default: the usable cores)\n"
         "  --force            overwrite outputs that exist (default: skip them)\n"
         "  --quiet, -q        print failures only\n"
         "  --version          print the version\n"
         "  --help, -h         print this text\n"
         "\n"
         "Exit status: 0 when nothing failed, 1 when a file failed, 2 for a usage error,\n"
         "128 + the signal's number when interrupted.\n"
         "The tools are taken from $SILKBRIDGE_TOOLS, else from beside this program, else /usr/lib/silkbridge.\n";
}

}  // namespace silk::convert
