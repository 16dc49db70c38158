#include "conversion/silk_to.hpp"

#include "conversion/reply_texts.hpp"
#include "conversion/tool_calls.hpp"

namespace silk::conversion {
namespace {

using enum JobFile;

JobStep decode_step() {
  return {silk_to_pcm_call, upload, pcm, reply_text::silk_to_pcm_failed, {upload, pcm}, nullptr, true};
}

// SILK to PCM: the decoder's output is the result.
JobPlan pcm_plan() {
  return {".silk", ".pcm", {decode_step()}, reply_text::silk_to_pcm_failed, {result, upload}};
}

// SILK to MP3 or WAV: the decoder, then ffmpeg.
JobPlan audio_plan(std::string_view suffix, std::string_view encode_failed) {
  return {".silk",
          suffix,
          {decode_step(), {pcm_to_audio_call, pcm, result, encode_failed, {pcm, upload, result}}},
          encode_failed,
          {result, pcm, upload}};
}

const JobPlan& plan_for(std::string_view type) {
  static const JobPlan to_pcm = pcm_plan();
  static const JobPlan to_mp3 = audio_plan(".mp3", reply_text::pcm_to_mp3_failed);
  static const JobPlan to_wav = audio_plan(".wav", reply_text::pcm_to_wav_failed);
  if (type == "pcm") return to_pcm;
  return type == "mp3" ? to_mp3 : to_wav;
}

}  // namespace

void convert_silk_to(std::string_view type, std::string_view upload, JobServices& services,
                     const Reply& reply, const AudioMeasured& audio) {
  run_job(plan_for(type), upload, services, reply, audio);
}

}  // namespace silk::conversion
