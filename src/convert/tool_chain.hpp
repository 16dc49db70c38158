// The tool runs that turn one input into one output: the service's own tool
// calls (conversion/tool_calls), with the command line's rate, bit rate and
// SILK variant added where they differ from the service's defaults. Without
// those options every call is the service's, byte for byte.
#pragma once

#include "conversion/tool_runner.hpp"
#include "convert/convert_options.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace silk::convert {

// What went wrong when a step's tool fails.
enum class StepRole {
  decode_silk,    // the input is SILK the decoder rejects
  read_audio,     // ffmpeg reads the input: failing there may mean it is no audio at all
  write_output,   // ffmpeg writes the output from our own PCM
  encode_silk,    // the encoder writes SILK from our own PCM
};

struct ToolStep {
  conversion::ToolCall call;
  StepRole role;
};

struct ToolChain {
  std::vector<ToolStep> steps;
  // The codec's PCM (24 kHz mono 16-bit) that a step writes, which the
  // audio's duration is measured on: the intermediate file, or the output
  // itself for --to pcm at 24 kHz.
  std::filesystem::path measured;
};

// `pcm` is an intermediate file of the run's own; `partial` the output's
// temporary name.
ToolChain tool_chain(const ConvertOptions& options, const std::filesystem::path& input,
                     const std::filesystem::path& pcm, const std::filesystem::path& partial);

// "the SILK decoder rejected it" and the like.
std::string_view failure_text(StepRole role, Target to);

}  // namespace silk::convert
