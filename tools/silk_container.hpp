// The SILK v3 file layout: optional 0x02, "#!SILK_V3", then length-prefixed packets.
//
// Each packet is a little-endian int16 byte count and that many payload bytes.
// A negative count, the end of the file, or a packet the end of the file cuts
// short (in its count or its payload) ends the stream; nothing after it is
// read. The "tencent" variant starts with the byte 0x02 and has no end marker;
// the "sdk" variant has no leading byte and ends with the count -1.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fault.hpp"

namespace silk::tools {

enum class ContainerVariant { tencent, sdk };

struct SilkStream {
  ContainerVariant variant = ContainerVariant::sdk;
  // Views into the parsed file, in order; an empty payload stands for a lost packet.
  std::vector<std::span<const std::uint8_t>> packets;
};

// Splits `file` into its whole packets. Faults: empty file, not a SILK file, and
// a file without any whole packet.
std::optional<Fault> parse_silk_container(std::span<const std::uint8_t> file, SilkStream& out);

// The complete file for `packets`, each at most 32767 bytes.
std::vector<std::uint8_t> serialize_silk_container(ContainerVariant variant,
                                                   std::span<const std::vector<std::uint8_t>> packets);

}  // namespace silk::tools
