// Drives SKP_Silk_SDK_Encode 20 ms at a time, as the SDK's own encoder program does.
#include "silk_encoding.hpp"

#include <SKP_Silk_SDK_API.h>

#include <algorithm>
#include <array>
#include <string>

namespace silk::tools {
namespace {

// Cuts PCM into 20 ms frames and passes them in order through one codec state, collecting each
// finished payload as a packet. The encoding loop pads the input, while Encoder counts frames to
// tell when a packet is complete. Initialisation only stores its error code, so that must be
// checked before the first frame. A failing frame ends the run, and packets already appended stay
// in the output.
constexpr int kFrameMs = 20;
constexpr std::size_t kMaxFrameSamples = 48000 / 50;
// Room for the largest packet the encoder can produce (5 frames of 250 bytes).
constexpr std::size_t kMaxPacketBytes = 1250;

std::size_t frame_samples(const EncoderSettings& settings) {
  return static_cast<std::size_t>(settings.sample_rate / (1000 / kFrameMs));
}

SKP_SILK_SDK_EncControlStruct codec_control(const EncoderSettings& settings) {
  SKP_SILK_SDK_EncControlStruct control{};
  control.API_sampleRate = settings.sample_rate;
  control.maxInternalSampleRate = settings.max_internal_rate;
  // Counted in samples: 60 ms at 24000 Hz is 480 * 3 = 1440. The division matches
  // frames_per_packet_, so codec and wrapper close packets on the same frame.
  control.packetSize = static_cast<SKP_int>(frame_samples(settings) * static_cast<std::size_t>(settings.packet_ms / kFrameMs));
  control.bitRate = settings.bit_rate;
  control.packetLossPercentage = 0;
  control.complexity = settings.complexity;
  control.useInBandFEC = 0;
  control.useDTX = 0;
  return control;
}

class Encoder {
 public:
  explicit Encoder(const EncoderSettings& settings)
      : control_(codec_control(settings)), frames_per_packet_(settings.packet_ms / kFrameMs) {
    SKP_int32 size = 0;
    SKP_Silk_SDK_Get_Encoder_Size(&size);
    // Rounds bytes up to whole 8-byte words, which also align the state: 13 bytes would take 2
    // words.
    state_.resize((static_cast<std::size_t>(size) + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    SKP_SILK_SDK_EncControlStruct status{};
    init_code_ = SKP_Silk_SDK_InitEncoder(state_.data(), &status);
  }

  int init_code() const { return init_code_; }
  bool packet_open() const { return frames_in_packet_ != 0; }

  // Encodes one 20 ms frame; a packet is appended to `packets` when it is
  // complete. Returns the codec's error code, 0 on success.
  int encode_frame(std::span<const std::int16_t> frame, std::vector<std::vector<std::uint8_t>>& packets) {
    std::array<std::uint8_t, kMaxPacketBytes> payload{};
    // Carries the buffer's capacity in and the payload's length out.
    auto size = static_cast<SKP_int16>(payload.size());
    const int code = SKP_Silk_SDK_Encode(state_.data(), &control_, frame.data(), static_cast<SKP_int>(frame.size()),
                                         payload.data(), &size);
    // With 60 ms packets, two calls append nothing and the third stores its payload.
    if (++frames_in_packet_ == frames_per_packet_) {
      packets.emplace_back(payload.begin(), payload.begin() + std::max<SKP_int16>(size, 0));
      frames_in_packet_ = 0;
    }
    return code;
  }

 private:
  SKP_SILK_SDK_EncControlStruct control_;
  int frames_per_packet_;
  int frames_in_packet_ = 0;
  std::vector<std::uint64_t> state_;
  int init_code_ = 0;
};

Fault refused(int code) { return Fault{"the SILK encoder failed (error " + std::to_string(code) + ")"}; }

}  // namespace

std::optional<Fault> encode_silk_packets(std::span<const std::int16_t> pcm,
                                         std::vector<std::vector<std::uint8_t>>& packets,
                                         const EncoderSettings& settings) {
  Encoder encoder(settings);
  if (encoder.init_code() != 0) return refused(encoder.init_code());
  const std::size_t frame_size = frame_samples(settings);
  packets.clear();
  packets.reserve(pcm.size() / frame_size + 1);
  std::array<std::int16_t, kMaxFrameSamples> buffer{};
  const std::span<std::int16_t> frame(buffer.data(), frame_size);
  // An open packet keeps the loop going past the input: 1000 samples at 24000 Hz in 40 ms packets
  // take four frames, the last all silence. Empty input gives no packets.
  for (std::size_t start = 0; start < pcm.size() || encoder.packet_open(); start += frame_size) {
    // The offset is clamped because subspan must not start beyond the end.
    const auto part = pcm.subspan(std::min(start, pcm.size()), std::min(frame_size, pcm.size() - std::min(start, pcm.size())));
    // Clears the tail, which still holds the previous frame's samples.
    std::fill(std::copy(part.begin(), part.end(), frame.begin()), frame.end(), std::int16_t{0});
    if (const int code = encoder.encode_frame(frame, packets); code != 0) return refused(code);
  }
  return std::nullopt;
}

}  // namespace silk::tools
