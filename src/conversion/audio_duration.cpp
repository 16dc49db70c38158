/*
 * Turns PCM byte counts into playing time.
 */
#include "conversion/audio_duration.hpp"

#include "conversion/tool_limits.hpp"

namespace silk::conversion {

// Multiplying first keeps part seconds: at 48000 bytes a second, 24000 give 500.
std::uint64_t audio_milliseconds(std::uint64_t pcm_bytes) { return pcm_bytes * 1000 / pcm_bytes_per_second; }

}  // namespace silk::conversion
