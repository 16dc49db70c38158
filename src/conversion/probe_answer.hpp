// What POST /v1/probe answers: {"format","duration_ms","sample_rate",
// "channels"} and, for SILK, "variant". Raw PCM is measured here without a
// tool, SILK by `./decoder -probe`, anything else from what ffmpeg reads of
// its head.
#pragma once

#include "conversion/input_audio.hpp"
#include "conversion/upload_file.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace silk::conversion {

// The answer for raw PCM; nothing for the rest.
std::optional<std::string> probe_without_tools(const InputAudio& input, const UploadFile& upload);
// The answer from `./decoder -probe`'s line; null figures when it is not that.
std::string probe_json_from_decoder(std::string_view output);
// The answer from ffmpeg's report on its input ("Input #0, FORMAT, from",
// "Duration: HH:MM:SS.cc", "Audio: CODEC, RATE Hz, LAYOUT"); a figure it did
// not report is null.
std::string probe_json_from_ffmpeg(std::string_view output);

}  // namespace silk::conversion
