// silkbridge-convert: converts files and folders with the service's own
// tools and tool runner, without a server.
#include "conversion/tool_limits.hpp"
#include "conversion/tool_runner.hpp"
#include "convert/convert_options.hpp"
#include "convert/convert_run.hpp"
#include "convert/tool_folder.hpp"
#include "support/confinement.hpp"
#include "support/usable_cpus.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

#ifndef SILKBRIDGE_VERSION
// Used when the build defines no version; the version line then reads "silkbridge-convert
// unknown".
#define SILKBRIDGE_VERSION "unknown"
#endif

namespace {

using namespace silk;

// Sets a bad command line apart from a refusal to start, which exits with 1.
constexpr int usage_status = 2;

// Gives back the exit status, so a caller can print the reason and leave in one statement.
int refuse(const std::string& why) {
  fmt::print(stderr, "silkbridge-convert: {}\n", why);
  return 1;
}

// The service's runner: its limits from the same variables, confined unless
// SILKBRIDGE_CONFINE_TOOLS=0 (then with the same warning).
std::variant<std::unique_ptr<conversion::ProcessToolRunner>, std::string> process_tools(
    const support::EnvironmentLookup& environment) {
  auto limits = conversion::read_tool_limits(environment);
  if (auto* refusal = std::get_if<support::SettingRefusal>(&limits)) return refusal->line;
  const conversion::ToolLimits& read = std::get<conversion::ToolLimits>(limits);
  // Returns before the confinement is built, so a system that cannot confine tools can still run
  // them when told to.
  if (!read.confine) {
    fmt::print(stderr, "silkbridge-convert: SILKBRIDGE_CONFINE_TOOLS=0: tools run unconfined\n");
    return std::make_unique<conversion::ProcessToolRunner>(read);
  }
  std::string error;
  auto confinement = support::Confinement::build(error);
  if (!confinement) return fmt::format("cannot confine tools: {}", error);
  return std::make_unique<conversion::ProcessToolRunner>(read, std::move(confinement));
}

int convert_files(const convert::ConvertOptions& options) {
  const support::EnvironmentLookup environment = std::getenv;
  const auto folder = convert::find_tool_folder(environment, convert::executable_folder());
  if (const auto* refusal = std::get_if<std::string>(&folder)) return refuse(*refusal);
  auto tools = process_tools(environment);
  if (const auto* refusal = std::get_if<std::string>(&tools)) return refuse(*refusal);
  // Holds a reference to the runner that tools owns, so tools must keep it until run_conversions
  // has returned.
  convert::FolderToolRunner runner(*std::get<0>(tools), std::get<std::filesystem::path>(folder));

  const char* temporary = std::getenv("TMPDIR");
  // Quiet wins over a terminal; otherwise output sent to a file or a pipe gets plain lines.
  const convert::ReportStyle style = options.quiet           ? convert::ReportStyle::quiet
                                     : ::isatty(STDOUT_FILENO) ? convert::ReportStyle::terminal
                                                               : convert::ReportStyle::lines;
  // An empty TMPDIR counts as unset, so both give /tmp.
  return convert::run_conversions(
      options, {runner, temporary != nullptr && *temporary != '\0' ? temporary : "/tmp", style});
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before any other work because a new thread inherits its creator's signal mask: one
  // started earlier would still have the stop signals unblocked.
  support::block_stop_signals(convert::run_stop_signals());
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const convert::Command command = convert::parse_command_line(arguments, support::usable_cpus());
  if (std::holds_alternative<convert::ShowUsage>(command)) {
    fmt::print("{}", convert::usage_text());
    return 0;
  }
  if (std::holds_alternative<convert::ShowVersion>(command)) {
    fmt::print("silkbridge-convert {}\n", SILKBRIDGE_VERSION);
    return 0;
  }
  if (const auto* error = std::get_if<convert::UsageError>(&command)) {
    fmt::print(stderr, "silkbridge-convert: {}\nTry 'silkbridge-convert --help'.\n", error->message);
    return usage_status;
  }
  // The other alternatives are ruled out by now. A new kind of Command needs its own branch above,
  // or std::get throws here.
  return convert_files(std::get<convert::ConvertOptions>(command));
}
