/*
 * Turns the course of a conversion into one HTTP answer: a streamed result, a text made from tool
 * output, or a problem in JSON. The callbacks store the first failure, the audio's duration and
 * the latest tool output, and reply() chooses the answer from them. A sized result sends its
 * headers first, so the duration must be measured before result_sized() to appear among them. Once
 * an answer has begun, refuse() does nothing, so a problem never lands in the middle of a result.
 */
#include "conversion/v1_answer.hpp"

#include "conversion/audio_duration.hpp"
#include "conversion/conversion_labels.hpp"

#include <fmt/format.h>

namespace silk::conversion {
namespace {

// What ffmpeg says of bytes none of its demuxers takes.
constexpr std::string_view unrecognised_by_ffmpeg = "Invalid data found when processing input";

// Only a container with an empty format counts as unknown; any other kind of input counts as
// known.
bool signature_known(const InputAudio& input) {
  const auto* container = std::get_if<ContainerInput>(&input);
  return container == nullptr || !container->format.empty();
}

}  // namespace

std::string content_disposition(std::string_view file_name) {
  return fmt::format("attachment; filename=\"{}\"", file_name);
}

void V1Answer::refuse(const Problem& problem) {
  if (answered_) return;
  answered_ = true;
  code_ = problem_code_name(problem.code);
  context_.set_status(problem_status(problem.code));
  context_.set_header("Content-Type", problem_content_type);
  if (problem.duration_ms) context_.set_header("Audio-Duration-Ms", std::to_string(*problem.duration_ms));
  context_.write(problem_json(problem, request_id_));
}

// Limits are checked before steps, because a tool stopped by a limit also fails its step and the
// limit is the real cause. A decoder that runs out of time gives tool_timeout, not
// undecodable_audio.
Problem problem_for_failure(std::string_view step, std::optional<ToolLimit> limit, const InputAudio& input,
                            std::string_view tool_output, std::optional<std::uint64_t> duration_ms) {
  if (limit == ToolLimit::time) {
    return {ProblemCode::tool_timeout, fmt::format("the {} step ran out of time", step), step};
  }
  if (limit == ToolLimit::output_size) {
    return {ProblemCode::audio_too_long, "the audio is longer than the service converts", step};
  }
  if (limit == ToolLimit::memory) {
    return {ProblemCode::internal_error, fmt::format("the {} step ran out of memory", step), step};
  }
  if (step == outcome::too_long) {
    return {ProblemCode::audio_too_long, fmt::format("the audio lasts {} ms, more than max_ms", duration_ms.value_or(0)),
            std::nullopt, duration_ms};
  }
  if (step == step::decode) return {ProblemCode::undecodable_audio, "the SILK decoder could not decode the input", step};
  if (step == step::ffmpeg_in) {
    // Both signs are needed to call the format unsupported. If the signature was known, the same
    // ffmpeg message is answered as undecodable audio.
    if (!signature_known(input) && tool_output.find(unrecognised_by_ffmpeg) != std::string_view::npos) {
      return {ProblemCode::unsupported_media_type, "no reader recognises the input's format", step};
    }
    return {ProblemCode::undecodable_audio, "ffmpeg could not decode the input", step};
  }
  if (step == outcome::write) return {ProblemCode::insufficient_storage, "the upload could not be stored", step};
  return {ProblemCode::internal_error, fmt::format("the {} step failed", step), step};
}

// A stored failure comes before everything else. A text result is written whole at the first call
// and later pieces are dropped; the pieces of a file result go out as they come.
void V1Answer::reply(std::string_view piece) {
  if (failed_step_) return refuse(problem_for_failure(*failed_step_, limit_, input_, tool_output_, duration_ms_));
  if (result_.text) {
    if (answered_) return;
    answered_ = true;
    context_.set_header("Content-Type", result_.content_type);
    context_.write(result_.text(tool_output_, duration_ms_));
    return;
  }
  context_.write(piece);
}

void V1Answer::failed(std::string_view outcome, std::optional<ToolLimit> limit) {
  // Only the first failure is kept, with its limit, so a later one cannot hide the cause.
  if (!failed_step_) {
    failed_step_ = outcome;
    limit_ = limit;
  }
}

void V1Answer::audio_measured(std::uint64_t pcm_bytes) {
  duration_ms_ = audio_milliseconds(pcm_bytes);
  // The duration is stored even when there are no metrics to count it in.
  if (metrics_ != nullptr) metrics_->audio_converted(route_, pcm_bytes);
}

void V1Answer::result_sized(std::uint64_t bytes) {
  // A text result has a length of its own, so nothing is sent or marked here; reply() does both.
  if (result_.text) return;
  // Marked now because the headers promise a length and type that a problem body would contradict.
  answered_ = true;
  context_.set_header("Content-Type", result_.content_type);
  context_.set_header("Content-Length", std::to_string(bytes));
  if (!result_.file_name.empty()) context_.set_header("Content-Disposition", content_disposition(result_.file_name));
  if (duration_ms_) context_.set_header("Audio-Duration-Ms", std::to_string(*duration_ms_));
  // An empty result is written as nothing: the status goes out now.
  if (bytes == 0) context_.write("");
}

// Each tool replaces the output of the one before, so a failure is judged by the latest tool's
// words.
void V1Answer::tool_ended(std::string_view, std::string_view output) { tool_output_ = output; }

}  // namespace silk::conversion
