// A tool runner that times every run of the one it wraps and tells the
// conversion metrics, with the size of the codec's PCM for the seconds of
// audio (the decoder's output, the encoder's input).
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

// The size of the ".pcm" file among the arguments of a decoder or encoder
// call; nothing for other tools or when there is none.
std::optional<std::uint64_t> codec_pcm_bytes(const ToolCall& call);

}  // namespace silk::conversion
