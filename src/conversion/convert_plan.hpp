// The plan of one /v1/ conversion, made from its input and its options as
// data: the input's step to the codec's PCM (the decoder for SILK, ffmpeg for
// anything else), then the output's step (ffmpeg or the encoder), or none
// when the answer is that PCM itself. The answer is the result's own bytes.
#pragma once

#include "conversion/convert_options.hpp"
#include "conversion/input_audio.hpp"
#include "conversion/job_plan.hpp"

#include <vector>

namespace silk::conversion {

inline constexpr std::string_view v1_upload_suffix = ".upload";

JobPlan convert_plan(const InputAudio& input, const ConvertOptions& options);

// The probe's plan: one tool run that decodes nothing, `./decoder -probe`
// for SILK, ffmpeg reading the upload's head for anything else.
JobPlan probe_plan(const InputAudio& input);

// Every plan /v1/convert can make, by the output format's name (its type
// label), and every plan of /v1/probe: what the routes' facts are derived from.
std::vector<TypedPlan> v1_convert_plans();
std::vector<JobPlan> v1_probe_plans();

}  // namespace silk::conversion
