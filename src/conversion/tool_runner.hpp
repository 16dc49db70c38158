// Runs one external tool to its end: by a path relative to the working
// directory (never searched for), standard input from the null device, and
// either standard error collected (standard output dropped) or both output
// streams collected together on one pipe.
#pragma once

#include "conversion/job_registry.hpp"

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

enum class ToolLimit { time, output_size, memory };

struct ToolOutcome {
  std::optional<std::string> error;  // "exit status 1", "signal: killed", "fork/exec ./x: ..."
  std::string output;                // what the tool wrote to the captured stream(s)
  std::optional<ToolLimit> limit;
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
  ToolOutcome run(const ToolCall& call, ChildGate& gate) override;
};

// The error text of a wait status that is not a clean exit 0.
std::optional<std::string> wait_status_error(int status);
// "segmentation fault" for SIGSEGV, and so on.
std::string signal_description(int signal);

}  // namespace silk::conversion
