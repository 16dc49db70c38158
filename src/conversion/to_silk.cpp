/*
 * Describes, as data, how an MP3 or WAV upload becomes SILK, and words the report printed about
 * the upload. Both plans run ffmpeg to get PCM and then the encoder on that PCM; they differ only
 * in the upload's suffix and in the reply for a failed decode. The decode step carries
 * probe_report as a function, to be applied to ffmpeg's output.
 */
#include "conversion/to_silk.hpp"

#include "conversion/conversion_labels.hpp"
#include "conversion/output_probe.hpp"
#include "conversion/reply_texts.hpp"
#include "conversion/tool_calls.hpp"

#include <array>

namespace silk::conversion {
namespace {

using enum JobFile;

// MP3 or WAV to SILK: ffmpeg to PCM (its report printed), then the encoder.
JobPlan silk_plan(std::string_view upload_suffix, std::string_view decode_failed) {
  const JobStep decode{.call = audio_to_pcm_call,
                       .input = upload,
                       .output = pcm,
                       .outcome = step::ffmpeg_in,
                       .failure_reply = decode_failed,
                       .removed_on_failure = {upload, pcm},
                       .report = probe_report};
  // Reads the file the decode step wrote, so the two steps cannot change places.
  const JobStep encode{.call = pcm_to_silk_call,
                       .input = pcm,
                       .output = result,
                       .outcome = step::encode,
                       .failure_reply = reply_text::pcm_to_silk_failed,
                       .removed_on_failure = {upload, pcm, result},
                       .audio = pcm};
  return {.upload_suffix = upload_suffix,
          .result_suffix = ".silk",
          .steps = {decode, encode},
          .unreadable_result_outcome = step::encode,
          .unreadable_result_reply = reply_text::pcm_to_silk_failed,
          .removed_at_end = {upload, pcm, result}};
}

}  // namespace

std::string probe_report(std::string_view ffmpeg_output) {
  // A value ffmpeg did not report is printed empty; the job goes on.
  const ProbeValues values = probe_output(ffmpeg_output);
  std::string report = "输出信息\n";
  report.append(values.sample_rate.value_or("")).append(" ");
  // The three zeros are fixed text that turns thousands into units. A sample rate of 44100 and a
  // bit rate of 128 give "44100 128000"; with neither reported the line is " 000".
  report.append(values.bit_rate.value_or("")).append("000\n");
  report.append("输出完成\n");
  return report;
}

std::span<const TypedPlan> to_silk_plans() {
  // Static, because the span handed out points into this array.
  static const std::array<TypedPlan, 2> plans = {
      TypedPlan{"mp3", silk_plan(".mp3", reply_text::mp3_to_pcm_failed)},
      TypedPlan{"wav", silk_plan(".wav", reply_text::wav_to_pcm_failed)},
  };
  return plans;
}

}  // namespace silk::conversion
