// Where the packets of a SILK file lie: optional 0x02, "#!SILK_V3", then per
// packet a little-endian int16 byte count and that many bytes, until a
// negative count (the end marker) or the end of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace silk::testing {

// Where each packet of a SILK file of either variant starts (its count) and
// where its packets end: at the end marker, or at the end of the file.
struct SilkLayout {
  std::vector<std::size_t> packet_starts;
  std::size_t end = 0;

  std::size_t end_of_packet(std::size_t index) const {
    return index + 1 < packet_starts.size() ? packet_starts[index + 1] : end;
  }
};

// The layout of `file`, or nothing when it is malformed (cut short included).
inline std::optional<SilkLayout> silk_layout(std::string_view file) {
  const std::size_t start = !file.empty() && file[0] == '\x02' ? 1 : 0;
  if (file.substr(start, 9) != "#!SILK_V3") return std::nullopt;
  SilkLayout layout;
  std::size_t at = start + 9;
  while (at < file.size()) {
    if (file.size() - at < 2) return std::nullopt;
    const auto count = static_cast<std::int16_t>(static_cast<std::uint8_t>(file[at]) |
                                                 static_cast<std::uint8_t>(file[at + 1]) << 8);
    if (count < 0) break;
    if (file.size() - at - 2 < static_cast<std::size_t>(count)) return std::nullopt;
    layout.packet_starts.push_back(at);
    at += 2 + static_cast<std::size_t>(count);
  }
  layout.end = at;
  return layout;
}

}  // namespace silk::testing
