// Drives SKP_Silk_SDK_Encode with the settings voice-message clients accept.
#include "silk_encoding.hpp"

#include <SKP_Silk_SDK_API.h>

#include <algorithm>
#include <array>
#include <string>

namespace silk::tools {
namespace {

// Clients refuse files above 25 kbit/s, container overhead included. The
// 2-byte packet lengths add 800 bit/s and the codec overshoots its target by
// up to about 2 % on speech without pauses, so 24 kbit/s would end above
// the limit; 23 kbit/s keeps dense speech near 24.3 kbit/s.
constexpr SKP_int32 kTargetBitRate = 23000;
constexpr SKP_int kHighestComplexity = 2;
// Room for the largest packet the encoder can produce (5 frames of 250 bytes).
constexpr std::size_t kMaxPacketBytes = 1250;

SKP_SILK_SDK_EncControlStruct encoder_settings() {
  SKP_SILK_SDK_EncControlStruct settings{};
  settings.API_sampleRate = kEncoderSampleRate;
  settings.maxInternalSampleRate = kEncoderSampleRate;
  settings.packetSize = static_cast<SKP_int>(kEncoderFrameSamples);
  settings.bitRate = kTargetBitRate;
  settings.packetLossPercentage = 0;
  settings.complexity = kHighestComplexity;
  settings.useInBandFEC = 0;
  settings.useDTX = 0;
  return settings;
}

class Encoder {
 public:
  Encoder() : settings_(encoder_settings()) {
    SKP_int32 size = 0;
    SKP_Silk_SDK_Get_Encoder_Size(&size);
    state_.resize((static_cast<std::size_t>(size) + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    SKP_SILK_SDK_EncControlStruct status{};
    init_code_ = SKP_Silk_SDK_InitEncoder(state_.data(), &status);
  }

  int init_code() const { return init_code_; }

  // Encodes exactly one frame into `packet`; returns the codec's error code, 0 on success.
  int encode_frame(std::span<const std::int16_t, kEncoderFrameSamples> frame, std::vector<std::uint8_t>& packet) {
    std::array<std::uint8_t, kMaxPacketBytes> payload{};
    auto size = static_cast<SKP_int16>(payload.size());
    const int code = SKP_Silk_SDK_Encode(state_.data(), &settings_, frame.data(), static_cast<SKP_int>(frame.size()),
                                         payload.data(), &size);
    packet.assign(payload.begin(), payload.begin() + std::max<SKP_int16>(size, 0));
    return code;
  }

 private:
  SKP_SILK_SDK_EncControlStruct settings_;
  std::vector<std::uint64_t> state_;
  int init_code_ = 0;
};

Fault refused(int code) { return Fault{"the SILK encoder failed (error " + std::to_string(code) + ")"}; }

}  // namespace

std::optional<Fault> encode_silk_packets(std::span<const std::int16_t> pcm,
                                         std::vector<std::vector<std::uint8_t>>& packets) {
  Encoder encoder;
  if (encoder.init_code() != 0) return refused(encoder.init_code());
  packets.clear();
  packets.reserve(pcm.size() / kEncoderFrameSamples + 1);
  std::array<std::int16_t, kEncoderFrameSamples> frame{};
  for (std::size_t start = 0; start < pcm.size(); start += kEncoderFrameSamples) {
    const auto part = pcm.subspan(start, std::min(kEncoderFrameSamples, pcm.size() - start));
    std::fill(std::copy(part.begin(), part.end(), frame.begin()), frame.end(), std::int16_t{0});
    if (const int code = encoder.encode_frame(frame, packets.emplace_back()); code != 0) return refused(code);
  }
  return std::nullopt;
}

}  // namespace silk::tools
