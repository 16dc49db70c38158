/*
 * Builds job plans as data and runs nothing: a plan holds the tool call of each step, the files it
 * reads, writes and removes, and the outcome label of its failure. convert_plan starts with the
 * step from the upload to the codec's PCM and adds an output step unless that PCM is already the
 * answer, while probe_plan makes a single step. The list builders at the end put one sample input
 * of each kind through these same functions, so they follow a change made there.
 */
#include "conversion/convert_plan.hpp"

#include "conversion/conversion_labels.hpp"
#include "conversion/tool_calls.hpp"

#include <array>

namespace silk::conversion {
namespace {

using enum JobFile;

JobStep input_step(const InputAudio& input) {
  if (std::holds_alternative<SilkInput>(input)) {
    return {.call = silk_to_pcm_call,
            .input = upload,
            .output = pcm,
            .outcome = step::decode,
            .failure_reply = "",
            .removed_on_failure = {upload, pcm},
            .audio = pcm};
  }
  const PcmInput* raw = std::get_if<PcmInput>(&input);
  // Copied out of `input`, since the lambda below is kept in the plan and may be called after the
  // reference has gone. Empty for a container, which holds no rate or channel count.
  const std::optional<PcmInput> described = raw != nullptr ? std::optional(*raw) : std::nullopt;
  return {.call = [described](const std::string& in, const std::string& out) {
            return upload_to_pcm_call(described, in, out);
          },
          .input = upload,
          .output = pcm,
          .outcome = step::ffmpeg_in,
          .failure_reply = "",
          .removed_on_failure = {upload, pcm},
          .audio = pcm};
}

// The SILK encoder for SILK, ffmpeg for every other format.
JobStep output_step(const ConvertOptions& options) {
  const bool silk = options.to == OutputFormat::silk;
  // Captures a copy of the options, as the step outlives this call. An absent rate or bit rate is
  // passed on as absent.
  return {.call = [options, silk](const std::string& in, const std::string& out) {
            if (silk) return pcm_to_silk_call_with(options.silk, options.rate, options.bitrate, in, out);
            return pcm_to_output_call(options.to, options.rate, options.bitrate, in, out);
          },
          .input = pcm,
          .output = result,
          .outcome = silk ? step::encode : step::ffmpeg_out,
          .failure_reply = "",
          .removed_on_failure = {upload, pcm, result}};
}

std::string_view result_suffix(OutputFormat format) {
  switch (format) {
    case OutputFormat::mp3: return ".mp3";
    case OutputFormat::wav: return ".wav";
    case OutputFormat::ogg: return ".ogg";
    case OutputFormat::silk: return ".silk";
    // Only PCM at another rate than the codec's comes here, for ".raw"; at the codec's own rate
    // convert_plan returns before it asks for a suffix.
    case OutputFormat::pcm: break;
  }
  return ".raw";
}

}  // namespace

JobPlan convert_plan(const InputAudio& input, const ConvertOptions& options) {
  JobPlan plan{.upload_suffix = v1_upload_suffix,
               .result_suffix = std::nullopt,
               .steps = {input_step(input)},
               .unreadable_result_outcome = "",
               .unreadable_result_reply = "",
               .removed_at_end = {upload, pcm},
               .result_reply = ResultReply::bytes,
               .max_audio_ms = options.max_ms};
  // Names the last step, whose output is the answer, so it must be set again once an output step
  // is added.
  plan.unreadable_result_outcome = plan.steps.front().outcome;
  // The codec's PCM is the answer as it is.
  if (options.to == OutputFormat::pcm && options.rate.value_or(default_rate) == default_rate) return plan;
  // to=pcm&rate=12000 gets here and has two steps; to=pcm alone or with rate=24000 has returned
  // with one.
  plan.result_suffix = result_suffix(options.to);
  plan.steps.push_back(output_step(options));
  plan.unreadable_result_outcome = plan.steps.back().outcome;
  plan.removed_at_end = {upload, pcm, result};
  return plan;
}

JobPlan probe_plan(const InputAudio& input) {
  // Labels the step as input_step does, but names no audio file and sets no length limit.
  const bool silk = std::holds_alternative<SilkInput>(input);
  const std::string_view outcome = silk ? step::decode : step::ffmpeg_in;
  return {.upload_suffix = v1_upload_suffix,
          .result_suffix = std::nullopt,
          .steps = {{.call = silk ? silk_probe_call : probe_call,
                     .input = upload,
                     .output = pcm,
                     .outcome = outcome,
                     .failure_reply = "",
                     .removed_on_failure = {upload, pcm}}},
          .unreadable_result_outcome = outcome,
          .unreadable_result_reply = "",
          .removed_at_end = {upload, pcm},
          .result_reply = ResultReply::bytes};
}

namespace {

// One input of each kind: the plans differ by kind, never by its details.
const std::array<InputAudio, 3> input_kinds = {SilkInput{SilkVariant::tencent}, PcmInput{default_rate, 1, false},
                                               ContainerInput{""}};

}  // namespace

// Gives 30 plans: five formats, each without a rate and at 12000, each for three kinds of input.
// The rate changes the number of steps for pcm only.
std::vector<TypedPlan> v1_convert_plans() {
  std::vector<TypedPlan> plans;
  for (const OutputFormat format : output_formats()) {
    // Without a rate PCM is the codec's own; with one it is resampled.
    for (const std::optional<int> rate : {std::optional<int>(), std::optional<int>(default_rate / 2)}) {
      for (const InputAudio& input : input_kinds) {
        ConvertOptions options;
        options.to = format;
        options.rate = rate;
        plans.push_back({format_name(format), convert_plan(input, options)});
      }
    }
  }
  return plans;
}

std::vector<JobPlan> v1_probe_plans() {
  std::vector<JobPlan> plans;
  for (const InputAudio& input : input_kinds) plans.push_back(probe_plan(input));
  return plans;
}

}  // namespace silk::conversion
