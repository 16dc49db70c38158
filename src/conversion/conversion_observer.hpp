// What a conversion tells whoever watches it (the metrics): where it failed,
// by the label its plan gives that step, and how long its audio is. Each
// failure is labelled where it happens, never worked out from a reply text.
#pragma once

#include "conversion/tool_runner.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace silk::conversion {

class ConversionObserver {
 public:
  virtual ~ConversionObserver() = default;
  // The conversion fails at the step labelled `outcome` ("bad_request",
  // "decode", ...), stopped by `limit` when a tool limit ended it; told
  // before the failure's reply is written.
  virtual void failed(std::string_view outcome, std::optional<ToolLimit> limit) = 0;
  // The plan's audio file is `pcm_bytes` long once its codec step succeeded.
  virtual void audio_measured(std::uint64_t pcm_bytes) = 0;
  // The result is `bytes` long; told before its first piece when the plan
  // replies with the result's own bytes.
  virtual void result_sized(std::uint64_t /*bytes*/) {}
  // A step's tool has ended, well or not, having written `output`; told
  // before a failure is.
  virtual void tool_ended(std::string_view /*outcome*/, std::string_view /*output*/) {}
};

}  // namespace silk::conversion
