#include "conversion/silk_to.hpp"

#include "conversion/reply_texts.hpp"
#include "conversion/tool_calls.hpp"

namespace silk::conversion {
namespace {

void convert_to_pcm(Job& job, std::string_view upload) {
  const std::string silk = job.path(".silk");
  const std::string pcm = job.path(".pcm");
  job.clear_leftovers({&silk, &pcm});
  if (!job.store_upload(silk, upload)) return;

  const ToolOutcome decoded = job.run(silk_to_pcm_call(silk, pcm));
  if (!decoded.ok()) return job.fail(reply_text::silk_to_pcm_failed, {&silk, &pcm}, decoded);
  job.finish(pcm, reply_text::silk_to_pcm_failed, {&pcm, &silk});
}

void convert_to_audio(Job& job, std::string_view type, std::string_view upload) {
  const std::string silk = job.path(".silk");
  const std::string pcm = job.path(".pcm");
  const std::string result = job.path(type == "mp3" ? ".mp3" : ".wav");
  const std::string_view encode_failed =
      type == "mp3" ? reply_text::pcm_to_mp3_failed : reply_text::pcm_to_wav_failed;
  job.clear_leftovers({&silk, &pcm, &result});
  if (!job.store_upload(silk, upload)) return;

  const ToolOutcome decoded = job.run(silk_to_pcm_call(silk, pcm));
  if (!decoded.ok()) return job.fail(reply_text::silk_to_pcm_failed, {&silk, &pcm}, decoded);

  const ToolOutcome encoded = job.run(pcm_to_audio_call(pcm, result));
  if (!encoded.ok()) return job.fail(encode_failed, {&pcm, &silk, &result}, encoded);
  job.finish(result, encode_failed, {&result, &pcm, &silk});
}

}  // namespace

void convert_silk_to(std::string_view type, std::string_view upload, JobServices& services,
                     const Reply& reply) {
  Job job(services, reply);
  if (type == "pcm") {
    convert_to_pcm(job, upload);
  } else {
    convert_to_audio(job, type, upload);
  }
}

}  // namespace silk::conversion
