// Reading and writing the SILK v3 packet container.
#include "silk_container.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace silk::tools {
namespace {

constexpr std::string_view kMagic = "#!SILK_V3";
constexpr std::uint8_t kTencentLead = 0x02;
constexpr std::size_t kCountBytes = 2;

bool starts_with_magic(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), bytes.begin());
}

std::int16_t read_count(std::span<const std::uint8_t> bytes, std::size_t at) {
  const auto raw = static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
  return static_cast<std::int16_t>(raw);
}

void append_count(std::vector<std::uint8_t>& out, std::int16_t count) {
  const auto raw = static_cast<std::uint16_t>(count);
  out.push_back(static_cast<std::uint8_t>(raw & 0xff));
  out.push_back(static_cast<std::uint8_t>(raw >> 8));
}

// A whole count below zero: the end marker.
bool end_marker_at(std::span<const std::uint8_t> file, std::size_t at) {
  return file.size() - at >= kCountBytes && read_count(file, at) < 0;
}

// Where the packet whose count starts at `at` ends, or nothing when the file
// ends inside its count or its payload.
std::optional<std::size_t> end_of_packet(std::span<const std::uint8_t> file, std::size_t at) {
  if (file.size() - at < kCountBytes) return std::nullopt;
  const auto length = static_cast<std::size_t>(read_count(file, at));
  if (file.size() - at - kCountBytes < length) return std::nullopt;
  return at + kCountBytes + length;
}

Fault cut_short_at(std::size_t offset) {
  return Fault{"no complete audio packet: the file ends inside the packet at byte " + std::to_string(offset)};
}

}  // namespace

std::optional<Fault> parse_silk_container(std::span<const std::uint8_t> file, SilkStream& out) {
  if (file.empty()) return Fault{"empty file"};
  out.packets.clear();
  out.variant = file[0] == kTencentLead ? ContainerVariant::tencent : ContainerVariant::sdk;
  std::size_t at = out.variant == ContainerVariant::tencent ? 1 : 0;
  if (!starts_with_magic(file.subspan(at))) return Fault{"not a SILK file"};
  at += kMagic.size();

  // A packet cut short by the end of the file ends the stream like the end
  // marker does: downloads get cut off, and some clients write their files a
  // byte short. The whole packets before it are the stream.
  while (at < file.size()) {
    if (end_marker_at(file, at)) break;
    const std::optional<std::size_t> end = end_of_packet(file, at);
    if (!end) {
      if (out.packets.empty()) return cut_short_at(at);
      break;
    }
    out.packets.push_back(file.subspan(at + kCountBytes, *end - at - kCountBytes));
    at = *end;
  }
  if (out.packets.empty()) return Fault{"no audio packets"};
  return std::nullopt;
}

std::vector<std::uint8_t> serialize_silk_container(ContainerVariant variant,
                                                   std::span<const std::vector<std::uint8_t>> packets) {
  std::size_t size = 1 + kMagic.size() + kCountBytes;
  for (const auto& payload : packets) size += kCountBytes + payload.size();

  std::vector<std::uint8_t> out;
  out.reserve(size);
  if (variant == ContainerVariant::tencent) out.push_back(kTencentLead);
  out.insert(out.end(), kMagic.begin(), kMagic.end());
  for (const auto& payload : packets) {
    append_count(out, static_cast<std::int16_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
  }
  if (variant == ContainerVariant::sdk) append_count(out, -1);
  return out;
}

}  // namespace silk::tools
