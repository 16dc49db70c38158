// SILK packets to PCM at 24000 Hz with the reference fixed-point decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "fault.hpp"
#include "silk_container.hpp"

namespace silk::tools {

inline constexpr int kDecodedSampleRate = 24000;

// Appends the decoded audio of every packet to `pcm`. An empty packet counts as
// lost: it is rebuilt from redundancy in the packets after it when they carry
// any, and concealed otherwise, so the output keeps its full length. Fault: a
// payload the codec rejects.
std::optional<Fault> decode_silk_stream(const SilkStream& stream, std::vector<std::int16_t>& pcm);

}  // namespace silk::tools
