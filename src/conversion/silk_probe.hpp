// What a SILK v3 file holds, as `./decoder -probe` tells it (the decoder's
// own walk of the container and of its packets' frames), and whether a
// file's first bytes start like one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace silk::conversion {

// "tencent": the byte 0x02 before "#!SILK_V3" (WeChat, QQ); "sdk": without it.
enum class SilkVariant { tencent, sdk };

std::string_view variant_name(SilkVariant variant);

struct SilkProbe {
  SilkVariant variant = SilkVariant::sdk;
  std::uint64_t packets = 0;  // whole packets, empty (lost) ones included
  std::uint64_t duration_ms = 0;
};

// The exact figures of `./decoder -probe IN`, which counts every packet's
// frames (packets of 40 or 60 ms included) at about 40 % of a decode's cost,
// from its one line "variant=tencent duration_ms=2140 packets=107\n".
// Nothing when the line is not that.
std::optional<SilkProbe> read_decoder_probe(std::string_view line);

// True when `head` (a file's first bytes, at least 10 of them when it has
// that many) starts like a SILK file of either variant.
bool looks_like_silk(std::span<const std::uint8_t> head);

}  // namespace silk::conversion
