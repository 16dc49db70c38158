// MP3 or WAV in; SILK out.
#pragma once

#include "conversion/job.hpp"

#include <array>
#include <string_view>

namespace silk::conversion {

inline constexpr std::array<std::string_view, 2> to_silk_type_words{"mp3", "wav"};

// `type` is one of to_silk_type_words and names the upload's format.
void convert_to_silk(std::string_view type, std::string_view upload, JobServices& services,
                     const Reply& reply);

// The three lines printed about ffmpeg's reading of the upload.
std::string probe_report(std::string_view ffmpeg_output);

}  // namespace silk::conversion
