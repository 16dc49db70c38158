/*
 * Builds the command lines for the decoder, the encoder and ffmpeg; nothing is started here.
 * Arguments stay separate strings, so a path needs no quoting.
 */
#include "conversion/tool_calls.hpp"

namespace silk::conversion {

ToolCall silk_to_pcm_call(const std::string& silk, const std::string& pcm) {
  return {"./decoder", {silk, pcm}, Capture::standard_error};
}

ToolCall pcm_to_audio_call(const std::string& pcm, const std::string& result) {
  // ffmpeg applies options to the file named after them. The format and rate must precede -i,
  // since headerless PCM cannot tell them itself.
  return {"./ffmpeg", {"-xerror", "-f", "s16le", "-ar", "24000", "-i", pcm, "-ac", "1", result},
          Capture::combined_output};
}

ToolCall audio_to_pcm_call(const std::string& upload, const std::string& pcm) {
  // Here the same options follow -i and so describe the output; the upload's own format is
  // detected by ffmpeg.
  return {"./ffmpeg", {"-i", upload, "-ac", "1", "-ar", "24000", "-f", "s16le", "-flush_packets", "1", pcm},
          Capture::combined_output};
}

ToolCall pcm_to_silk_call(const std::string& pcm, const std::string& silk) {
  return {"./encoder", {pcm, silk, "-tencent"}, Capture::standard_error};
}

}  // namespace silk::conversion
