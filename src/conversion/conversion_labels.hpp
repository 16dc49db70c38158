// The labels a conversion is counted under that more than one place names,
// each written here once: the steps several plans share (a step only one
// plan has may be named in that plan alone), and those no step gives: its
// success, the front's refusals, the job's own failures and the type of a
// request refused before its type word was read. Which labels are counted
// is derived from the plans (route_facts).
#pragma once

#include <array>
#include <string_view>

namespace silk::conversion {

namespace step {
inline constexpr std::string_view decode = "decode";          // the SILK decoder
inline constexpr std::string_view encode = "encode";          // the SILK encoder
inline constexpr std::string_view ffmpeg_in = "ffmpeg_in";    // ffmpeg reading the upload
inline constexpr std::string_view ffmpeg_out = "ffmpeg_out";  // ffmpeg writing the result
}  // namespace step

namespace outcome {
inline constexpr std::string_view ok = "ok";
inline constexpr std::string_view bad_request = "bad_request";
inline constexpr std::string_view bad_base64 = "bad_base64";
inline constexpr std::string_view unsupported_type = "unsupported_type";
inline constexpr std::string_view write = "write";        // the upload could not be stored
inline constexpr std::string_view too_long = "too_long";  // over the plan's max_audio_ms
}  // namespace outcome

// Every outcome besides the plans' steps.
inline constexpr std::array fixed_outcomes = {outcome::ok,       outcome::bad_request, outcome::bad_base64,
                                              outcome::unsupported_type, outcome::write, outcome::too_long};

// The type of a JSON request refused before its type word: a client's word
// never becomes a label.
inline constexpr std::string_view unknown_type = "unknown";

}  // namespace silk::conversion
