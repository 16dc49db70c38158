// The four tool calls of the conversions, with their fixed argument lists.
#pragma once

#include "conversion/tool_runner.hpp"

#include <string>

namespace silk::conversion {

// ./decoder SILK PCM
ToolCall silk_to_pcm_call(const std::string& silk, const std::string& pcm);
// ./ffmpeg -f s16le -ar 24000 -i PCM -ac 1 RESULT (MP3 or WAV by the suffix)
ToolCall pcm_to_audio_call(const std::string& pcm, const std::string& result);
// ./ffmpeg -i UPLOAD -ac 1 -ar 24000 -f s16le PCM
ToolCall audio_to_pcm_call(const std::string& upload, const std::string& pcm);
// ./encoder PCM SILK -tencent
ToolCall pcm_to_silk_call(const std::string& pcm, const std::string& silk);

}  // namespace silk::conversion
