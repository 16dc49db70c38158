// The length of a conversion's audio, told to the client with the converted
// file: bots need it to send a voice message and to keep within a length
// limit. It is the codec's PCM (24 kHz mono 16-bit), the same number the
// metrics count as audio seconds.
#pragma once

#include <cstdint>
#include <string_view>

namespace silk::conversion {

// On every reply that carries a converted file, never on a message.
inline constexpr std::string_view audio_duration_header = "Audio-Duration-Ms";

// Whole milliseconds of `pcm_bytes` of the codec's PCM, rounded down.
std::uint64_t audio_milliseconds(std::uint64_t pcm_bytes);

}  // namespace silk::conversion
