/*
 * Times the wrapped run on the monotonic clock, which wall-clock changes do not disturb, and
 * reports seconds; a run that throws is not reported.
 */
#include "conversion/metered_tool_runner.hpp"

#include <cstdint>

namespace silk::conversion {

ToolOutcome MeteredToolRunner::run(const ToolCall& call, ChildGate& gate) {
  const std::int64_t start = clock_.monotonic_nanoseconds();
  ToolOutcome outcome = inner_.run(call, gate);
  const double took = static_cast<double>(clock_.monotonic_nanoseconds() - start) / 1e9;
  metrics_.tool_ran(call, took);
  return outcome;
}

}  // namespace silk::conversion
