// A tool runner that times every run of the one it wraps and tells the
// conversion metrics.
#pragma once

#include "conversion/conversion_metrics.hpp"
#include "conversion/tool_runner.hpp"
#include "support/clock.hpp"

namespace silk::conversion {

class MeteredToolRunner final : public ToolRunner {
 public:
  MeteredToolRunner(ToolRunner& inner, ConversionMetrics& metrics,
                    const support::Clock& clock = support::system_clock())
      : inner_(inner), metrics_(metrics), clock_(clock) {}
  ToolOutcome run(const ToolCall& call, ChildGate& gate) override;

 private:
  ToolRunner& inner_;
  ConversionMetrics& metrics_;
  const support::Clock& clock_;
};

}  // namespace silk::conversion
