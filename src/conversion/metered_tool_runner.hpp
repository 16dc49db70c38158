// A tool runner that times every run of the one it wraps and tells the
// conversion metrics.
#pragma once

#include "conversion/conversion_metrics.hpp"
#include "conversion/tool_runner.hpp"

namespace silk::conversion {

class MeteredToolRunner final : public ToolRunner {
 public:
  MeteredToolRunner(ToolRunner& inner, ConversionMetrics& metrics) : inner_(inner), metrics_(metrics) {}
  ToolOutcome run(const ToolCall& call, ChildGate& gate) override;

 private:
  ToolRunner& inner_;
  ConversionMetrics& metrics_;
};

}  // namespace silk::conversion
