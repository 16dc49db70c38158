// Runs one external tool to its end: by a path relative to the working
// directory (never searched for), standard input from the null device, and
// either standard error collected (standard output dropped) or both output
// streams collected together on one pipe. Every run is bounded by the tool
// limits and, unless turned off, confined.
#pragma once

#include "conversion/running_tools.hpp"
#include "conversion/tool_limits.hpp"
#include "shell/console_log.hpp"
#include "support/process.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace silk::conversion {

enum class Capture { standard_error, combined_output };

struct ToolCall {
  std::string path;               // "./decoder"; also the program's first argument
  std::vector<std::string> args;  // after the path
  Capture capture = Capture::standard_error;
};

// The limit that stopped a tool.
enum class ToolLimit { time, output_size, memory };

struct ToolOutcome {
  std::optional<std::string> error;  // "exit status 1", "signal: killed", "fork/exec ./x: ..."
  std::string output;                // what the tool wrote to the captured stream(s)
  std::optional<ToolLimit> limit;    // set when a limit stopped the tool
  bool ok() const { return !error; }
};

class ToolRunner {
 public:
  virtual ~ToolRunner() = default;
  virtual ToolOutcome run(const ToolCall& call, ChildGate& gate) = 0;
};

// Real child processes (POSIX).
class ProcessToolRunner final : public ToolRunner {
 public:
  // `confinement` may be null only when `limits.confine` is off.
  explicit ProcessToolRunner(ToolLimits limits = {}, std::unique_ptr<support::Confinement> confinement = nullptr);
  ToolOutcome run(const ToolCall& call, ChildGate& gate) override;

 private:
  ToolLimits limits_;
  std::unique_ptr<support::Confinement> confinement_;
};

// The runner the service uses, under `limits`, its confinement built. Null,
// with an error line logged, when that fails; an opted-out confinement is
// logged as a warning.
std::unique_ptr<ProcessToolRunner> start_process_tool_runner(const ToolLimits& limits, shell::ConsoleLog& log);

}  // namespace silk::conversion
