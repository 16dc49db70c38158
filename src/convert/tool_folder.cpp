/*
 * Finds a folder that holds all the tools and runs them from it. The search takes the tools' file
 * names from the route facts, and the runner keeps the file name of each call, so both look for a
 * tool directly in the folder. A folder set in the environment is final; only without one are the
 * executable's folder and the installed one tried in turn.
 */
#include "convert/tool_folder.hpp"

#include "conversion/conversion_routes.hpp"

#include <fmt/format.h>

#include <unistd.h>

namespace silk::convert {
namespace {

// The tools the plans run that are missing from `folder`, as "decoder,
// ffmpeg"; empty when none is.
std::string missing_tools(const std::filesystem::path& folder) {
  std::string missing;
  for (const std::string& path : conversion::route_facts().tool_paths) {
    const std::string name = std::filesystem::path(path).filename().string();
    const std::filesystem::path tool = folder / name;
    // A directory passes the X_OK test when it can be searched, hence the second test.
    if (::access(tool.c_str(), X_OK) == 0 && !std::filesystem::is_directory(tool)) continue;
    missing += missing.empty() ? name : fmt::format(", {}", name);
  }
  return missing;
}

}  // namespace

std::variant<std::filesystem::path, std::string> find_tool_folder(const support::EnvironmentLookup& lookup,
                                                                 const std::filesystem::path& executable_folder) {
  if (const char* named = support::setting_text(lookup, tools_variable); named != nullptr && *named != '\0') {
    const std::filesystem::path folder = std::filesystem::absolute(named);
    const std::string missing = missing_tools(folder);
    if (missing.empty()) return folder;
    return fmt::format("{}={}: no executable {} there", tools_variable, named, missing);
  }
  for (const std::filesystem::path& folder : {executable_folder, std::filesystem::path(installed_tools)}) {
    // An empty path means the executable's folder is unknown; joined with a tool name it would
    // test the working directory.
    if (!folder.empty() && missing_tools(folder).empty()) return folder;
  }
  return fmt::format("cannot find the decoder, encoder and ffmpeg beside {} or in {}: set {} to their folder",
                     executable_folder.string(), installed_tools, tools_variable);
}

std::filesystem::path executable_folder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
}

FolderToolRunner::FolderToolRunner(conversion::ToolRunner& tools, std::filesystem::path folder)
    : tools_(tools), folder_(std::move(folder)) {}

conversion::ToolOutcome FolderToolRunner::run(const conversion::ToolCall& call, conversion::ChildGate& gate) {
  conversion::ToolCall moved = call;
  // Keeps only the file name: "./decoder" with the folder /usr/lib/silkbridge becomes
  // /usr/lib/silkbridge/decoder.
  moved.path = (folder_ / std::filesystem::path(call.path).filename()).string();
  return tools_.run(moved, gate);
}

}  // namespace silk::convert
