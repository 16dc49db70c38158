/*
 * Builds the command lines for the decoder, the encoder and ffmpeg without running them: each
 * function turns paths and options into a tool, its arguments and the streams to collect. The PCM
 * passed between tools is 16-bit little-endian mono at 24000 Hz, so the calls that write it and
 * those that read it must agree on these numbers. ffmpeg applies an option to the next file named,
 * so those before -i describe the input and those after it the output.
 */
#include "conversion/tool_calls.hpp"

namespace silk::conversion {

ToolCall silk_to_pcm_call(const std::string& silk, const std::string& pcm) {
  return {decoder_tool, {silk, pcm}, Capture::standard_error};
}

ToolCall pcm_to_audio_call(const std::string& pcm, const std::string& result) {
  return {ffmpeg_tool, {"-xerror", "-f", "s16le", "-ar", "24000", "-i", pcm, "-ac", "1", result},
          Capture::combined_output};
}

ToolCall audio_to_pcm_call(const std::string& upload, const std::string& pcm) {
  return {ffmpeg_tool, {"-i", upload, "-ac", "1", "-ar", "24000", "-f", "s16le", "-flush_packets", "1", pcm},
          Capture::combined_output};
}

ToolCall pcm_to_silk_call(const std::string& pcm, const std::string& silk) {
  return {encoder_tool, {pcm, silk, "-tencent"}, Capture::standard_error};
}

ToolCall upload_to_pcm_call(const std::optional<PcmInput>& raw, const std::string& upload, const std::string& pcm) {
  std::vector<std::string> args;
  // Headerless PCM cannot describe itself, so its options must stand before -i. Without them
  // ffmpeg works out the format from the upload.
  if (raw) args = ffmpeg_input_options(*raw);
  for (const char* arg : {"-i"}) args.emplace_back(arg);
  args.push_back(upload);
  for (const char* arg : {"-ac", "1", "-ar", "24000", "-f", "s16le", "-flush_packets", "1"}) args.emplace_back(arg);
  args.push_back(pcm);
  return {ffmpeg_tool, std::move(args), Capture::combined_output};
}

ToolCall pcm_to_output_call(OutputFormat format, std::optional<int> rate, std::optional<int> bitrate,
                            const std::string& pcm, const std::string& result) {
  std::vector<std::string> args = {"-xerror", "-f", "s16le", "-ar", "24000", "-i", pcm, "-ac", "1"};
  // A second -ar, after -i, sets the output's rate, while the first gives the rate of the PCM
  // read. For 16000 the list has -ar 24000 before -i and -ar 16000 after it.
  if (rate) args.insert(args.end(), {"-ar", std::to_string(*rate)});
  if (format == OutputFormat::ogg) args.insert(args.end(), {"-c:a", "libopus"});
  if (bitrate) args.insert(args.end(), {"-b:a", std::to_string(*bitrate)});
  const char* muxer = format == OutputFormat::mp3   ? "mp3"
                      : format == OutputFormat::wav ? "wav"
                      : format == OutputFormat::ogg ? "ogg"
                                                    : "s16le";
  // The format is named outright, so the result's suffix does not decide it, as it does in
  // pcm_to_audio_call.
  args.insert(args.end(), {"-f", muxer, result});
  return {ffmpeg_tool, std::move(args), Capture::combined_output};
}

ToolCall pcm_to_silk_call_with(SilkVariant variant, std::optional<int> rate, std::optional<int> bitrate,
                               const std::string& pcm, const std::string& silk) {
  std::vector<std::string> args = {pcm, silk};
  // Any other variant is asked for by leaving the flag out.
  if (variant == SilkVariant::tencent) args.emplace_back("-tencent");
  if (rate) args.insert(args.end(), {"-Fs_maxInternal", std::to_string(*rate)});
  if (bitrate) args.insert(args.end(), {"-rate", std::to_string(*bitrate)});
  return {encoder_tool, std::move(args), Capture::standard_error};
}

ToolCall probe_call(const std::string& upload, const std::string& empty) {
  // Standing after -i, -t 0 limits what is written, not what is read.
  return {ffmpeg_tool, {"-i", upload, "-t", "0", "-f", "s16le", empty}, Capture::combined_output};
}

ToolCall silk_probe_call(const std::string& upload, const std::string& line) {
  return {decoder_tool, {"-probe", upload, line}, Capture::combined_output};
}

}  // namespace silk::conversion
