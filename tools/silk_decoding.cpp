// Drives SKP_Silk_SDK_Decode packet by packet, frame by frame.
#include "silk_decoding.hpp"

#include <SKP_Silk_SDK_API.h>

#include <algorithm>
#include <array>
#include <string>

namespace silk::tools {
namespace {

constexpr std::size_t kMaxFrameSamples = 48000 / 50;  // one 20 ms frame at the highest rate out
// How many packets later the encoder may repeat a frame as in-band redundancy.
constexpr std::size_t kMaxRedundancyDistance = 2;
constexpr std::size_t kMaxPayloadBytes = 1024;
// The codec's range decoder loads the first four bytes of a payload, however short it is.
constexpr std::size_t kRangeDecoderPrefetch = 4;

// `payload` itself, or for a shorter one a zero-padded copy in `scratch`; the size stays the same.
std::span<const std::uint8_t> readable(std::span<const std::uint8_t> payload,
                                       std::array<std::uint8_t, kRangeDecoderPrefetch>& scratch) {
  if (payload.size() >= scratch.size()) return payload;
  scratch.fill(0);
  std::copy(payload.begin(), payload.end(), scratch.begin());
  return {scratch.data(), payload.size()};
}

class Decoder {
 public:
  explicit Decoder(const DecoderSettings& settings) {
    SKP_int32 size = 0;
    SKP_Silk_SDK_Get_Decoder_Size(&size);
    state_.resize((static_cast<std::size_t>(size) + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    SKP_Silk_SDK_InitDecoder(state_.data());
    control_.API_sampleRate = settings.sample_rate;
    // Concealment before the first good packet then covers one frame.
    control_.framesPerPacket = 1;
  }

  // All frames of one payload; returns the codec's error code, 0 on success.
  int decode_payload(std::span<const std::uint8_t> payload, std::vector<std::int16_t>& pcm) {
    std::array<std::uint8_t, kRangeDecoderPrefetch> scratch{};
    payload = readable(payload, scratch);
    int frames = 0;
    do {
      if (const int code = decode_frame(0, payload, pcm); code != 0) return code;
      ++frames;
    } while (control_.moreInternalDecoderFrames != 0 && frames < SILK_MAX_FRAMES_PER_PACKET);
    return 0;
  }

  // As much concealed audio as the last packet held.
  void conceal_packet(std::vector<std::int16_t>& pcm) {
    const int frames = control_.framesPerPacket > 0 ? control_.framesPerPacket : 1;
    for (int i = 0; i < frames; ++i) decode_frame(1, {}, pcm);
  }

 private:
  int decode_frame(int lost, std::span<const std::uint8_t> payload, std::vector<std::int16_t>& pcm) {
    const std::size_t start = pcm.size();
    pcm.resize(start + kMaxFrameSamples);
    auto produced = static_cast<SKP_int16>(kMaxFrameSamples);
    const int code = SKP_Silk_SDK_Decode(state_.data(), &control_, lost, payload.data(),
                                         static_cast<SKP_int>(payload.size()), pcm.data() + start, &produced);
    pcm.resize(start + static_cast<std::size_t>(produced));
    return code;
  }

  std::vector<std::uint64_t> state_;
  SKP_SILK_SDK_DecControlStruct control_{};
};

// The redundant copy of packet `lost` carried by one of the packets after it, if any.
std::optional<std::vector<std::uint8_t>> find_redundant_copy(const SilkStream& stream, std::size_t lost) {
  std::array<std::uint8_t, kMaxPayloadBytes> copy{};
  std::array<std::uint8_t, kRangeDecoderPrefetch> scratch{};
  for (std::size_t distance = 1; distance <= kMaxRedundancyDistance; ++distance) {
    if (lost + distance >= stream.packets.size()) break;
    const auto later = readable(stream.packets[lost + distance], scratch);
    if (later.empty() || later.size() > kMaxPayloadBytes) continue;
    SKP_int16 copy_size = 0;
    SKP_Silk_SDK_search_for_LBRR(later.data(), static_cast<SKP_int>(later.size()), static_cast<SKP_int>(distance),
                                 copy.data(), &copy_size);
    if (copy_size > 0) return std::vector<std::uint8_t>(copy.begin(), copy.begin() + copy_size);
  }
  return std::nullopt;
}

Fault rejected(std::size_t packet_index, int code) {
  return Fault{"packet " + std::to_string(packet_index + 1) + " rejected by the SILK decoder (error " +
               std::to_string(code) + ")"};
}

}  // namespace

std::optional<Fault> decode_silk_stream(const SilkStream& stream, const PcmSink& sink,
                                        const DecoderSettings& settings) {
  Decoder decoder(settings);
  std::vector<std::int16_t> pcm;
  pcm.reserve(SILK_MAX_FRAMES_PER_PACKET * kMaxFrameSamples);
  for (std::size_t i = 0; i < stream.packets.size(); ++i) {
    pcm.clear();
    if (!stream.packets[i].empty()) {
      if (const int code = decoder.decode_payload(stream.packets[i], pcm); code != 0) return rejected(i, code);
    } else if (const auto copy = find_redundant_copy(stream, i)) {
      if (const int code = decoder.decode_payload(*copy, pcm); code != 0) return rejected(i, code);
    } else {
      decoder.conceal_packet(pcm);
    }
    if (!sink(pcm)) break;
  }
  return std::nullopt;
}

std::optional<Fault> decode_silk_stream(const SilkStream& stream, std::vector<std::int16_t>& pcm) {
  pcm.reserve(pcm.size() + stream.packets.size() * kMaxFrameSamples);
  return decode_silk_stream(stream, [&pcm](std::span<const std::int16_t> samples) {
    pcm.insert(pcm.end(), samples.begin(), samples.end());
    return true;
  });
}

}  // namespace silk::tools
