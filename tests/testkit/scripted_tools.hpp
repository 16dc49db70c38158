// Stands in for the conversion tools in the working directory: each call
// is recorded with the files present at that moment, writes the tool's
// output file as scripted and ends with the scripted outcome.
#pragma once

#include "conversion/tool_runner.hpp"
#include "testkit/temp_dir.hpp"

#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace silk::testing {

class ScriptedTools final : public conversion::ToolRunner {
 public:
  struct Script {
    std::optional<std::string> error = std::nullopt;  // none: the tool succeeds
    std::string output = {};                          // what it prints
    std::optional<std::string> writes = std::nullopt;  // its output file; none: not written
    bool throws = false;  // after writing, as a failed allocation would
    std::optional<conversion::ToolLimit> limit = std::nullopt;  // the limit that stopped it
  };

  conversion::ToolOutcome run(const conversion::ToolCall& call, conversion::ChildGate&) override {
    std::string line = call.path;
    for (const std::string& arg : call.args) line += " " + arg;
    calls.push_back(line);
    std::set<std::string> present;
    for (const auto& entry : std::filesystem::directory_iterator(".")) present.insert(entry.path().filename().string());
    files_seen.push_back(present);
    const auto scripted = scripts.find(call.path);
    const Script& script = scripted == scripts.end() ? unscripted : scripted->second;
    const std::string& output_file = call.path == "./ffmpeg" ? call.args.back() : call.args.at(1);
    if (script.writes) write_file(output_file, *script.writes);
    if (script.throws) throw std::bad_alloc();
    return {script.error, script.output, script.limit};
  }

  // By tool path ("./ffmpeg"); a tool without one runs `unscripted`.
  std::map<std::string, Script> scripts;
  Script unscripted;
  // Each call as "PATH ARG...", and the files present as it was made.
  std::vector<std::string> calls;
  std::vector<std::set<std::string>> files_seen;
};

}  // namespace silk::testing
