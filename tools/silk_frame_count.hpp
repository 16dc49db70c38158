// How much audio a SILK stream holds, counted frame by frame from the codec's
// own parameter decoding (the range decoder through each frame's header and
// pulses) without synthesising any audio: exact for packets of any number of
// frames, where a count of packets assumes 20 ms each.
#pragma once

#include <cstdint>
#include <optional>

#include "fault.hpp"
#include "silk_container.hpp"

namespace silk::tools {

inline constexpr std::uint64_t kFrameMs = 20;

// The 20 ms frames a decode of `stream` gives: a lost (empty) packet counts
// as many as the packet before it, as the decoder conceals it. Fault: a
// payload the codec cannot read, which the decoder would reject too.
std::optional<Fault> count_silk_frames(const SilkStream& stream, std::uint64_t& frames);

// The same figure at the cost of a few packets: an encoder writes every
// packet of a stream with the same number of frames but perhaps the last, so
// the first and last packets are counted, and packets spread evenly between
// them checked against the first; where any differs, every packet is counted.
// About a hundredth of count_silk_frames' work on a 10-minute stream.
std::optional<Fault> count_silk_frames_quickly(const SilkStream& stream, std::uint64_t& frames);

}  // namespace silk::tools
