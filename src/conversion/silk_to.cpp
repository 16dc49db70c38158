/*
 * Describes, as data, how a SILK upload becomes MP3, raw PCM or WAV. Each type word is paired with
 * a plan, whose steps name a tool call, the files it reads and writes, and the files to remove if
 * it fails. All three plans start with the same decoding step; the MP3 and WAV plans then pass its
 * PCM to ffmpeg.
 */
#include "conversion/silk_to.hpp"

#include "conversion/conversion_labels.hpp"
#include "conversion/reply_texts.hpp"
#include "conversion/tool_calls.hpp"

#include <array>

namespace silk::conversion {
namespace {

using enum JobFile;

JobStep decode_step() {
  return {.call = silk_to_pcm_call,
          .input = upload,
          .output = pcm,
          .outcome = step::decode,
          .failure_reply = reply_text::silk_to_pcm_failed,
          .removed_on_failure = {upload, pcm},
          .audio = pcm};
}

// SILK to PCM: the decoder's output is the result.
JobPlan pcm_plan() {
  return {.upload_suffix = ".silk",
          .result_suffix = std::nullopt,
          .steps = {decode_step()},
          .unreadable_result_outcome = step::decode,
          .unreadable_result_reply = reply_text::silk_to_pcm_failed,
          .removed_at_end = {result, upload}};
}

// SILK to MP3 or WAV: the decoder, then ffmpeg.
JobPlan audio_plan(std::string_view suffix, std::string_view encode_failed) {
  // The result is on the failure list too, as ffmpeg may leave a partly written file behind.
  const JobStep encode{.call = pcm_to_audio_call,
                       .input = pcm,
                       .output = result,
                       .outcome = step::ffmpeg_out,
                       .failure_reply = encode_failed,
                       .removed_on_failure = {pcm, upload, result}};
  // The suffix picks the format: pcm_to_audio_call names none, so ffmpeg goes by the ending of the
  // result's path.
  return {.upload_suffix = ".silk",
          .result_suffix = suffix,
          .steps = {decode_step(), encode},
          .unreadable_result_outcome = step::ffmpeg_out,
          .unreadable_result_reply = encode_failed,
          .removed_at_end = {result, pcm, upload}};
}

}  // namespace

std::span<const TypedPlan> silk_to_plans() {
  // Built at the first call and kept until the program ends, so the returned span stays valid.
  static const std::array<TypedPlan, 3> plans = {
      TypedPlan{"mp3", audio_plan(".mp3", reply_text::pcm_to_mp3_failed)},
      TypedPlan{"pcm", pcm_plan()},
      TypedPlan{"wav", audio_plan(".wav", reply_text::pcm_to_wav_failed)},
  };
  return plans;
}

}  // namespace silk::conversion
