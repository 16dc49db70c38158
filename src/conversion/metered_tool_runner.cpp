#include "conversion/metered_tool_runner.hpp"

#include <chrono>

namespace silk::conversion {

ToolOutcome MeteredToolRunner::run(const ToolCall& call, ChildGate& gate) {
  const auto start = std::chrono::steady_clock::now();
  ToolOutcome outcome = inner_.run(call, gate);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  metrics_.tool_ran(call, took.count());
  return outcome;
}

}  // namespace silk::conversion
