// MP3 or WAV in; SILK out.
#pragma once

#include "conversion/job_plan.hpp"

#include <span>
#include <string>
#include <string_view>

namespace silk::conversion {

// The plan of each type word, which names the upload's format.
std::span<const TypedPlan> to_silk_plans();

// The three lines printed about ffmpeg's reading of the upload.
std::string probe_report(std::string_view ffmpeg_output);

}  // namespace silk::conversion
