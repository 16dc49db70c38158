// The tool calls of the conversions: the JSON routes' four with their fixed
// argument lists, and the /v1/ ones with the arguments their options need.
#pragma once

#include "conversion/convert_options.hpp"
#include "conversion/input_audio.hpp"
#include "conversion/tool_runner.hpp"

#include <optional>
#include <string>

namespace silk::conversion {

// The tools, in the working directory. What else needs their names (readiness,
// the tool metrics) takes them from the routes' plans.
inline constexpr const char* decoder_tool = "./decoder";
inline constexpr const char* encoder_tool = "./encoder";
inline constexpr const char* ffmpeg_tool = "./ffmpeg";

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

// ./ffmpeg [-f s16le -c:a pcm_s16le|pcm_s16be -ar R -ac C] -i UPLOAD -ac 1 -ar 24000 -f s16le
// -flush_packets 1 PCM: any input (raw PCM described first) to the codec's
// PCM, as audio_to_pcm_call.
ToolCall upload_to_pcm_call(const std::optional<PcmInput>& raw, const std::string& upload, const std::string& pcm);
// ./ffmpeg -xerror -f s16le -ar 24000 -i PCM -ac 1 [-ar R] [-b:a B] ... -f
// FORMAT RESULT: the codec's PCM to MP3, WAV, Ogg/Opus or resampled PCM.
ToolCall pcm_to_output_call(OutputFormat format, std::optional<int> rate, std::optional<int> bitrate,
                            const std::string& pcm, const std::string& result);
// ./encoder PCM SILK [-tencent] [-Fs_maxInternal R] [-rate B]
ToolCall pcm_to_silk_call_with(SilkVariant variant, std::optional<int> rate, std::optional<int> bitrate,
                               const std::string& pcm, const std::string& silk);
// ./ffmpeg -i UPLOAD -t 0 -f s16le EMPTY: what ffmpeg reads of the upload's
// head (format, duration, rate, channels), decoding nothing.
ToolCall probe_call(const std::string& upload, const std::string& empty);
// decoder -probe: a SILK file's variant and duration, without decoding it,
// printed and written to `line` too.
ToolCall silk_probe_call(const std::string& upload, const std::string& line);

}  // namespace silk::conversion
