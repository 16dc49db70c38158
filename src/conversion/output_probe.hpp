// Reads the two values the service prints from ffmpeg's output: the sample
// rate after "pcm_s16le, " and the bit rate after "s16, ".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace silk::conversion {

// First match of prefix + "(.*)" + suffix in `text`, where "." is any byte but
// a line feed: the leftmost match, its group as long as the line allows.
// Returns the captured group, or nothing when no line matches.
std::optional<std::string_view> find_capture(std::string_view text, std::string_view prefix,
                                             std::string_view suffix);

struct ProbeValues {
  std::optional<std::string_view> sample_rate;  // "pcm_s16le, (.*) Hz"
  std::optional<std::string_view> bit_rate;     // "s16, (.*) kb"
};

ProbeValues probe_output(std::string_view ffmpeg_output);

}  // namespace silk::conversion
