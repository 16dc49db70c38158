// The command line of silkbridge-convert: what to make, where, and how many
// files at once. Parsing is a pure function so that every refusal can be
// checked without starting anything.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace silk::convert {

enum class Target { mp3, wav, pcm, ogg, silk };
enum class SilkVariant { tencent, sdk };

// The file name extension of a target: "mp3", "silk".
std::string_view extension_of(Target target);

struct ConvertOptions {
  Target to = Target::mp3;
  std::optional<std::uint32_t> rate;     // samples per second of the output
  std::optional<std::uint32_t> bitrate;  // bits per second (mp3, ogg, silk)
  SilkVariant silk = SilkVariant::tencent;
  std::optional<std::filesystem::path> out;  // mirrors the inputs' tree; none: beside each input
  unsigned jobs = 1;
  bool force = false;
  bool quiet = false;
  std::vector<std::filesystem::path> paths;
};

// What the command line asks for: a run, the usage text, the version, or a
// usage error (exit status 2) with the sentence that explains it.
struct ShowUsage {};
struct ShowVersion {};
struct UsageError {
  std::string message;
};
using Command = std::variant<ConvertOptions, ShowUsage, ShowVersion, UsageError>;

// `arguments` without the program name; `default_jobs` is what --jobs is
// when it is not given.
Command parse_command_line(const std::vector<std::string>& arguments, unsigned default_jobs);

// The text --help prints.
std::string usage_text();

// The most files converted at once.
inline constexpr unsigned max_jobs = 100;

}  // namespace silk::convert
