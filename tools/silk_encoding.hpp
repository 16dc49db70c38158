// PCM to SILK packets with the reference fixed-point encoder: by default 24000 Hz
// in, 20 ms packets at the bit rate voice-message clients accept.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fault.hpp"

namespace silk::tools {

inline constexpr int kEncoderSampleRate = 24000;
// The codec clamps bit rates to this range.
inline constexpr int kLowestBitRate = 5000;
inline constexpr int kHighestBitRate = 100000;

struct EncoderSettings {
  int sample_rate = kEncoderSampleRate;        // of the PCM in
  int max_internal_rate = kEncoderSampleRate;  // the codec's own rate is at most this
  // Clients refuse files above 25 kbit/s, container overhead included. The
  // 2-byte packet lengths add 800 bit/s and the codec overshoots its target by
  // up to about 2 % on speech without pauses, so 24 kbit/s would end above
  // the limit; 23 kbit/s keeps dense speech near 24.3 kbit/s.
  int bit_rate = 23000;
  int packet_ms = 20;  // 20 ms frames, one to five a packet
  int complexity = 2;  // the highest
};

// One packet per `settings.packet_ms` of `pcm`. The last partial frame is
// padded with silence, and a last partial packet with silent frames, so that
// no audio is dropped. Fault: the codec refuses to encode.
std::optional<Fault> encode_silk_packets(std::span<const std::int16_t> pcm,
                                         std::vector<std::vector<std::uint8_t>>& packets,
                                         const EncoderSettings& settings = {});

}  // namespace silk::tools
