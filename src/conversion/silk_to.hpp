// SILK in; MP3, raw PCM or WAV out.
#pragma once

#include "conversion/job.hpp"

#include <array>
#include <string>
#include <string_view>

namespace silk::conversion {

inline constexpr std::array<std::string_view, 3> silk_to_type_words{"mp3", "pcm", "wav"};

// `type` is one of silk_to_type_words; `upload` holds the SILK file.
void convert_silk_to(std::string_view type, std::string_view upload, JobServices& services,
                     const Reply& reply);

}  // namespace silk::conversion
