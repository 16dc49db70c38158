// The length of a SILK file without decoding it: its packets counted by
// their length prefixes, read from the file a prefix at a time, each packet
// standing for 20 ms (one frame, as the encoder writes them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace silk::conversion {

inline constexpr std::uint64_t silk_packet_ms = 20;

// The whole packets of the SILK file at `path` after its header (optional
// 0x02, "#!SILK_V3"), up to an end marker, a negative count or a packet cut
// short; nothing when the file cannot be read.
std::optional<std::uint64_t> silk_packet_count(const std::string& path);

}  // namespace silk::conversion
