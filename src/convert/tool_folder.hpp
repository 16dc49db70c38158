// Where silkbridge-convert finds the service's decoder, encoder and ffmpeg:
// the folder $SILKBRIDGE_TOOLS names, else the folder of the executable
// itself (the .deb and the image install all four side by side), else
// /usr/lib/silkbridge. The conversion code calls the tools as "./decoder";
// FolderToolRunner runs them from the folder found instead.
#pragma once

#include "conversion/tool_runner.hpp"
#include "support/environment_settings.hpp"

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace silk::convert {

inline constexpr const char* tools_variable = "SILKBRIDGE_TOOLS";
inline constexpr const char* installed_tools = "/usr/lib/silkbridge";

// The folder that holds every tool as an executable file, or why none does.
std::variant<std::filesystem::path, std::string> find_tool_folder(const support::EnvironmentLookup& lookup,
                                                                 const std::filesystem::path& executable_folder);

// The folder of the running executable (links resolved).
std::filesystem::path executable_folder();

class FolderToolRunner final : public conversion::ToolRunner {
 public:
  FolderToolRunner(conversion::ToolRunner& tools, std::filesystem::path folder);
  conversion::ToolOutcome run(const conversion::ToolCall& call, conversion::ChildGate& gate) override;

 private:
  conversion::ToolRunner& tools_;
  std::filesystem::path folder_;
};

}  // namespace silk::convert
