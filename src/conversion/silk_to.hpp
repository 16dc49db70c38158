// SILK in; MP3, raw PCM or WAV out.
#pragma once

#include "conversion/job_plan.hpp"

#include <span>

namespace silk::conversion {

// The plan of each type word: the format the SILK upload is converted to.
std::span<const TypedPlan> silk_to_plans();

}  // namespace silk::conversion
