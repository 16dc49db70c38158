// What a body sent to be converted or probed is: SILK in either container,
// known by its first bytes; raw PCM, which has no signature, known by the
// caller's Content-Type "audio/L16;rate=R;channels=C"; and anything else,
// for ffmpeg to recognise or refuse.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "conversion/silk_probe.hpp"

namespace silk::conversion {

// The bytes sniff_input needs from the start of a body (fewer when it is shorter).
inline constexpr std::size_t input_sniff_bytes = 10;

// audio/L16 is 16-bit signed samples in network byte order (RFC 2586),
// channels interleaved.
struct RawPcmLayout {
  int sample_rate = 0;
  int channels = 1;
};
inline constexpr int raw_pcm_lowest_rate = 1000;
inline constexpr int raw_pcm_highest_rate = 384000;
inline constexpr int raw_pcm_most_channels = 8;

struct SilkInput {
  SilkVariant variant;
};
struct RawPcmInput {
  RawPcmLayout layout;
};
struct OtherInput {};  // ffmpeg's to read

using InputFormat = std::variant<SilkInput, RawPcmInput, OtherInput>;

// An audio/L16 type whose parameters cannot be used; `detail` says why.
struct InputFormatFault {
  std::string detail;
};

// The caller's word comes first: a body declared audio/L16 is raw PCM
// whatever its bytes. Otherwise the bytes decide.
std::variant<InputFormat, InputFormatFault> sniff_input(std::span<const std::uint8_t> head,
                                                        std::string_view content_type);

// How ffmpeg is told to read raw PCM of `layout`: the options before its -i.
std::vector<std::string> ffmpeg_input_options(const RawPcmLayout& layout);

}  // namespace silk::conversion
