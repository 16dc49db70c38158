// A route's job written down as data: which files it has, which tool runs
// it makes in which order, and for each failing step the reply and the
// files it removes, in order. `run_job` carries a plan out.
#pragma once

#include "conversion/tool_runner.hpp"

#include <cstdint>
#include <functional>
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace silk::conversion {

// The suffix of a job's intermediate PCM, whatever its plan.
inline constexpr std::string_view pcm_suffix = ".pcm";

// The three roles of a job's files. The result may be the intermediate PCM
// itself (SILK to PCM); it is then one file with two roles.
enum class JobFile { upload, pcm, result };

struct JobStep {
  std::function<ToolCall(const std::string& input, const std::string& output)> call;
  JobFile input;
  JobFile output;
  // The conversion's outcome when this step fails ("decode", "ffmpeg_in", ...).
  std::string_view outcome;
  std::string_view failure_reply;
  std::vector<JobFile> removed_on_failure;  // in this order, after the reply
  // What the job prints after the step succeeded, made from the tool's
  // output; none when null.
  std::string (*report)(std::string_view tool_output) = nullptr;
  // The codec's step: once it succeeded, this file's length is the audio's.
  std::optional<JobFile> audio = std::nullopt;
};

// How the result goes to the client: as base64 text (the JSON routes) or
// as its own bytes.
enum class ResultReply { base64, bytes };

struct JobPlan {
  std::string_view upload_suffix;  // ".silk", ".mp3", ".wav"
  // ".mp3", ".wav", ".silk"; none when the result is the PCM itself.
  std::optional<std::string_view> result_suffix;
  std::vector<JobStep> steps;
  // The reply, and the outcome, when the result cannot be read.
  std::string_view unreadable_result_outcome;
  std::string_view unreadable_result_reply;
  std::vector<JobFile> removed_at_end;  // in this order, after the result's reply
  ResultReply result_reply = ResultReply::base64;
  // Audio measured longer than this fails there, outcome "too_long", before
  // the next step runs; none: any length.
  std::optional<std::uint64_t> max_audio_ms = std::nullopt;
};

// A route's type word and the plan it runs. The plans a route lists are the
// one source of its type words, outcome labels, job files and tools.
struct TypedPlan {
  std::string_view type;
  JobPlan plan;
};

// The plan of `type` among `plans`; none for a word they do not list.
inline const JobPlan* plan_for(std::span<const TypedPlan> plans, std::string_view type) {
  const auto found = std::find_if(plans.begin(), plans.end(), [type](const TypedPlan& p) { return p.type == type; });
  return found == plans.end() ? nullptr : &found->plan;
}

// Their type words, each once, in the plans' order.
inline std::vector<std::string_view> type_words(std::span<const TypedPlan> plans) {
  std::vector<std::string_view> words;
  for (const TypedPlan& p : plans) {
    if (std::find(words.begin(), words.end(), p.type) == words.end()) words.push_back(p.type);
  }
  return words;
}

}  // namespace silk::conversion
