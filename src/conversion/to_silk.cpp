#include "conversion/to_silk.hpp"

#include "conversion/output_probe.hpp"
#include "conversion/reply_texts.hpp"
#include "conversion/tool_calls.hpp"

namespace silk::conversion {

std::string probe_report(std::string_view ffmpeg_output) {
  // A value ffmpeg did not report is printed empty; the job goes on.
  const ProbeValues values = probe_output(ffmpeg_output);
  std::string report = "输出信息\n";
  report.append(values.sample_rate.value_or("")).append(" ");
  report.append(values.bit_rate.value_or("")).append("000\n");
  report.append("输出完成\n");
  return report;
}

void convert_to_silk(std::string_view type, std::string_view upload, JobServices& services,
                     const Reply& reply) {
  Job job(services, reply);
  const std::string audio = job.path(type == "mp3" ? ".mp3" : ".wav");
  const std::string pcm = job.path(".pcm");
  const std::string silk = job.path(".silk");
  const std::string_view decode_failed =
      type == "mp3" ? reply_text::mp3_to_pcm_failed : reply_text::wav_to_pcm_failed;
  job.clear_leftovers({&audio, &pcm, &silk});
  if (!job.store_upload(audio, upload)) return;

  const ToolOutcome decoded = job.run(audio_to_pcm_call(audio, pcm));
  if (!decoded.ok()) return job.fail(decode_failed, {&audio, &pcm}, decoded);
  job.print(probe_report(decoded.output));

  const ToolOutcome encoded = job.run(pcm_to_silk_call(pcm, silk));
  if (!encoded.ok()) return job.fail(reply_text::pcm_to_silk_failed, {&audio, &pcm, &silk}, encoded);
  job.finish(silk, reply_text::pcm_to_silk_failed, {&audio, &pcm, &silk});
}

}  // namespace silk::conversion
