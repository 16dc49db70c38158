// Raw PCM as the tools exchange it: signed 16-bit little-endian, mono.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fault.hpp"

namespace silk::tools {

// Faults: an empty file, an odd number of bytes.
std::optional<Fault> parse_pcm_s16le(std::span<const std::uint8_t> bytes, std::vector<std::int16_t>& samples);

std::vector<std::uint8_t> serialize_pcm_s16le(std::span<const std::int16_t> samples);

}  // namespace silk::tools
