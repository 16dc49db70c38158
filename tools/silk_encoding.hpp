// PCM at 24000 Hz to SILK packets of 20 ms with the reference fixed-point encoder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fault.hpp"

namespace silk::tools {

inline constexpr int kEncoderSampleRate = 24000;
inline constexpr std::size_t kEncoderFrameSamples = kEncoderSampleRate / 50;  // 20 ms

// One packet per 20 ms of `pcm`; a last partial frame is padded with silence.
// Fault: the codec refuses to encode.
std::optional<Fault> encode_silk_packets(std::span<const std::int16_t> pcm,
                                         std::vector<std::vector<std::uint8_t>>& packets);

}  // namespace silk::tools
