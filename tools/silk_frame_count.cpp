// As SKP_Silk_SDK_get_TOC walks a packet, but with a state zeroed once:
// that function leaves fields of its state unset that the walk then reads.
#include "silk_frame_count.hpp"

#include <SKP_Silk_main.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace silk::tools {
namespace {

// The largest payload the decoder accepts, and the range decoder's read-ahead.
constexpr std::size_t kMaxPayloadBytes = MAX_ARITHM_BYTES;
constexpr std::size_t kReadAhead = 8;

class FrameCounter {
 public:
  FrameCounter() : state_(std::make_unique<SKP_Silk_decoder_state>()), pulses_(MAX_FRAME_LENGTH) {}

  // The frames of one payload, or nothing when the codec cannot read it.
  std::optional<int> frames_in(std::span<const std::uint8_t> payload) {
    if (payload.size() > kMaxPayloadBytes) return std::nullopt;
    std::fill(padded_.begin(), padded_.end(), std::uint8_t{0});
    std::copy(payload.begin(), payload.end(), padded_.begin());
    SKP_Silk_decoder_state& state = *state_;
    state.nFramesDecoded = 0;
    state.fs_kHz = 0;  // the first frame names its rate
    SKP_Silk_range_dec_init(&state.sRC, padded_.data(), static_cast<SKP_int32>(payload.size()));
    while (true) {
      SKP_Silk_decode_parameters(&state, &control_, pulses_.data(), 0);
      if (state.sRC.error != 0) return std::nullopt;
      if (state.nBytesLeft <= 0 || state.FrameTermination != SKP_SILK_MORE_FRAMES) break;
      if (++state.nFramesDecoded == MAX_FRAMES_PER_PACKET) return std::nullopt;
    }
    return state.nFramesDecoded + 1;
  }

 private:
  std::unique_ptr<SKP_Silk_decoder_state> state_;  // value-initialised: all zero
  SKP_Silk_decoder_control control_{};
  std::vector<SKP_int> pulses_;
  std::array<std::uint8_t, kMaxPayloadBytes + kReadAhead> padded_{};
};

// How many packets between the first and the last are checked.
constexpr std::size_t kCheckedPackets = 16;

Fault unreadable_packet(std::size_t index) {
  return Fault{"packet " + std::to_string(index + 1) + " unreadable by the SILK decoder"};
}

}  // namespace

std::optional<Fault> count_silk_frames_quickly(const SilkStream& stream, std::uint64_t& frames) {
  const auto& packets = stream.packets;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (packets[i].size() > kMaxPayloadBytes) return unreadable_packet(i);
  }
  const auto first = std::find_if(packets.begin(), packets.end(), [](const auto& p) { return !p.empty(); });
  frames = 0;
  if (first == packets.end()) {  // all lost: one concealed frame each
    frames = packets.size();
    return std::nullopt;
  }
  const auto last = std::find_if(packets.rbegin(), packets.rend(), [](const auto& p) { return !p.empty(); });
  const std::size_t first_index = static_cast<std::size_t>(first - packets.begin());
  const std::size_t last_index = packets.size() - 1 - static_cast<std::size_t>(last - packets.rbegin());
  FrameCounter counter;
  const std::optional<int> usual = counter.frames_in(packets[first_index]);
  if (!usual) return unreadable_packet(first_index);
  const std::optional<int> closing = counter.frames_in(packets[last_index]);
  if (!closing) return unreadable_packet(last_index);
  const std::size_t span = last_index - first_index;
  for (std::size_t k = 1; k < kCheckedPackets && span > 1; ++k) {
    const std::size_t index = first_index + span * k / kCheckedPackets;
    if (index == last_index || packets[index].empty()) continue;
    if (counter.frames_in(packets[index]) != usual) return count_silk_frames(stream, frames);
  }
  // Before the first good packet one frame is concealed a packet; a lost
  // packet after it repeats the count of the one before.
  frames = first_index + static_cast<std::uint64_t>(*usual) * span +
           static_cast<std::uint64_t>(*closing) * (packets.size() - last_index);
  return std::nullopt;
}

std::optional<Fault> count_silk_frames(const SilkStream& stream, std::uint64_t& frames) {
  FrameCounter counter;
  frames = 0;
  int last_packet_frames = 1;  // the decoder conceals one frame before the first good packet
  for (std::size_t i = 0; i < stream.packets.size(); ++i) {
    if (!stream.packets[i].empty()) {
      const std::optional<int> counted = counter.frames_in(stream.packets[i]);
      if (!counted) return unreadable_packet(i);
      last_packet_frames = *counted;
    }
    frames += static_cast<std::uint64_t>(last_packet_frames);
  }
  return std::nullopt;
}

}  // namespace silk::tools
