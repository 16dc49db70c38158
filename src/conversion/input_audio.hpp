// What a /v1/ body holds, told from its first bytes and its Content-Type:
// SILK in either container, raw PCM (only by its Content-Type), a container
// or stream the served ffmpeg reads, or bytes no reader recognises (ffmpeg
// is still asked: it reads more than its signatures).
#pragma once

#include "conversion/silk_probe.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace silk::conversion {

struct SilkInput {
  SilkVariant variant;
};
struct PcmInput {
  int rate;
  int channels;
  bool big_endian;  // audio/L16 (RFC 2586); audio/pcm is little-endian
};
struct ContainerInput {
  std::string_view format;  // by its signature ("mp3", "ogg", ...); empty: none known
};
using InputAudio = std::variant<SilkInput, PcmInput, ContainerInput>;

// The first bytes a body is told by.
inline constexpr std::size_t input_sniff_bytes = 16;

inline constexpr int raw_pcm_lowest_rate = 8000;
inline constexpr int raw_pcm_highest_rate = 48000;
inline constexpr int raw_pcm_most_channels = 2;

// From the body's first bytes and its Content-Type; the text of a 400 when
// the Content-Type names raw PCM without a valid rate or channel count. The
// caller's word comes first: a body declared raw PCM is that whatever its
// bytes; otherwise the bytes decide, whatever the Content-Type says.
std::variant<InputAudio, std::string> input_audio(std::string_view first_bytes, std::string_view content_type);

// How ffmpeg is told to read raw PCM of `raw`: the options before its -i.
std::vector<std::string> ffmpeg_input_options(const PcmInput& raw);

}  // namespace silk::conversion
