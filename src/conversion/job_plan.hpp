// A route's job written down as data: which files it has, which tool runs
// it makes in which order, and for each failing step the reply and the
// files it removes, in order. `run_job` carries a plan out.
#pragma once

#include "conversion/tool_runner.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace silk::conversion {

// The three roles of a job's files. The result may be the intermediate PCM
// itself (SILK to PCM); it is then one file with two roles.
enum class JobFile { upload, pcm, result };

struct JobStep {
  ToolCall (*call)(const std::string& input, const std::string& output);
  JobFile input;
  JobFile output;
  std::string_view failure_reply;
  std::vector<JobFile> removed_on_failure;  // in this order, after the reply
  // What the job prints after the step succeeded, made from the tool's
  // output; none when null.
  std::string (*report)(std::string_view tool_output) = nullptr;
  // The codec's step: once it succeeded, the PCM's length is the audio's.
  bool measures_audio = false;
};

struct JobPlan {
  std::string_view upload_suffix;  // ".silk", ".mp3", ".wav"
  std::string_view result_suffix;  // ".pcm", ".mp3", ".wav", ".silk"
  std::vector<JobStep> steps;
  std::string_view unreadable_result_reply;  // the reply when the result cannot be read
  std::vector<JobFile> removed_at_end;       // in this order, after the result's reply
};

}  // namespace silk::conversion
