// The four tool calls of the conversions, with their fixed argument lists.
#pragma once

#include "conversion/tool_runner.hpp"

#include <string>

namespace silk::conversion {

// ./decoder SILK PCM
ToolCall silk_to_pcm_call(const std::string& silk, const std::string& pcm);
// ./ffmpeg -xerror -f s16le -ar 24000 -i PCM -ac 1 RESULT (MP3 or WAV by the
// suffix). ffmpeg exits 0 when it could not write all of its output, unless
// told to stop at an error; the PCM it reads is our own, so no damaged input
// can make it stop.
ToolCall pcm_to_audio_call(const std::string& pcm, const std::string& result);
// ./ffmpeg -i UPLOAD -ac 1 -ar 24000 -f s16le -flush_packets 1 PCM. Each
// packet written at once makes a failed write end ffmpeg with status 1 (a
// write held in its buffer until the end fails silently); -xerror would also
// stop at the first damaged frame of an upload, which ffmpeg otherwise skips.
ToolCall audio_to_pcm_call(const std::string& upload, const std::string& pcm);
// ./encoder PCM SILK -tencent
ToolCall pcm_to_silk_call(const std::string& pcm, const std::string& silk);

}  // namespace silk::conversion
