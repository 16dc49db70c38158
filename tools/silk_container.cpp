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

Fault truncated_at(std::size_t offset) {
  return Fault{"truncated packet at byte " + std::to_string(offset)};
}

}  // namespace

std::optional<Fault> parse_silk_container(std::span<const std::uint8_t> file, SilkStream& out) {
  if (file.empty()) return Fault{"empty file"};
  out.packets.clear();
  out.variant = file[0] == kTencentLead ? ContainerVariant::tencent : ContainerVariant::sdk;
  std::size_t at = out.variant == ContainerVariant::tencent ? 1 : 0;
  if (!starts_with_magic(file.subspan(at))) return Fault{"not a SILK file"};
  at += kMagic.size();

  while (at < file.size()) {
    if (file.size() - at < kCountBytes) return truncated_at(at);
    const std::int16_t count = read_count(file, at);
    if (count < 0) break;
    const auto length = static_cast<std::size_t>(count);
    if (file.size() - at - kCountBytes < length) return truncated_at(at);
    out.packets.push_back(file.subspan(at + kCountBytes, length));
    at += kCountBytes + length;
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
