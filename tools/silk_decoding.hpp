// SILK packets to PCM with the reference fixed-point decoder, at 24000 Hz unless asked otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "fault.hpp"
#include "silk_container.hpp"

namespace silk::tools {

inline constexpr int kDecodedSampleRate = 24000;

struct DecoderSettings {
  int sample_rate = kDecodedSampleRate;  // of the PCM out; the codec resamples to it
};

// Takes each packet's decoded audio, in order; false stops the decoding.
using PcmSink = std::function<bool(std::span<const std::int16_t>)>;

// Hands the decoded audio of every packet to `sink`. An empty packet counts as
// lost: it is rebuilt from redundancy in the packets after it when they carry
// any, and concealed otherwise, so the output keeps its full length. Fault: a
// payload the codec rejects. A sink that stops the decoding is no fault here.
std::optional<Fault> decode_silk_stream(const SilkStream& stream, const PcmSink& sink,
                                        const DecoderSettings& settings = {});

// The same, all of it appended to `pcm`.
std::optional<Fault> decode_silk_stream(const SilkStream& stream, std::vector<std::int16_t>& pcm);

}  // namespace silk::tools
