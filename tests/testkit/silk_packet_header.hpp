// What the codec's own parameter decoding reads from a SILK packet: its
// frames and the internal rate it was coded at. Needs the codec's sources
// (link silk_sdk_simd).
#pragma once

#include <SKP_Silk_main.h>

#include <memory>
#include <string>
#include <vector>

namespace silk::testing {

struct PacketHeader {
  bool corrupt = false;
  int frames = 0;
  int internal_khz = 0;
};

// As SKP_Silk_SDK_get_TOC does, but from a zeroed state where that function
// leaves fields unset that it then reads.
inline PacketHeader packet_header(const std::string& payload) {
  const auto state = std::make_unique<SKP_Silk_decoder_state>();
  SKP_Silk_decoder_control control{};
  std::vector<SKP_int> pulses(MAX_FRAME_LENGTH);
  const std::string padded = payload + std::string(8, '\0');  // the range decoder reads ahead
  SKP_Silk_range_dec_init(&state->sRC, reinterpret_cast<const SKP_uint8*>(padded.data()),
                          static_cast<SKP_int32>(payload.size()));
  while (true) {
    SKP_Silk_decode_parameters(state.get(), &control, pulses.data(), 0);
    if (state->sRC.error) return {.corrupt = true};
    if (state->nBytesLeft <= 0 || state->FrameTermination != SKP_SILK_MORE_FRAMES) break;
    if (++state->nFramesDecoded == MAX_FRAMES_PER_PACKET) return {.corrupt = true};
  }
  return {.frames = state->nFramesDecoded + 1, .internal_khz = state->fs_kHz};
}

}  // namespace silk::testing
