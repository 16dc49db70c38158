/*
 * Parses the decoder's probe line from left to right, each step cutting what it has read off the
 * front of the view, so the order of the fields is fixed. Any departure from the expected form
 * gives nothing rather than a partial result. A separate check compares a file's first bytes with
 * the SILK magic.
 */
#include "conversion/silk_probe.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace silk::conversion {
namespace {

constexpr std::string_view kMagic = "#!SILK_V3";
constexpr std::uint8_t kTencentLead = 0x02;

// The number after `key` at the start of `text`, which moves past it.
std::optional<std::uint64_t> take_number(std::string_view& text, std::string_view key) {
  if (text.substr(0, key.size()) != key) return std::nullopt;
  text.remove_prefix(key.size());
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Fails when no digit follows the key or the number overflows 64 bits.
  if (error != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

}  // namespace

std::string_view variant_name(SilkVariant variant) { return variant == SilkVariant::tencent ? "tencent" : "sdk"; }

std::optional<SilkProbe> read_decoder_probe(std::string_view line) {
  SilkProbe probe;
  if (line.substr(0, 16) == "variant=tencent ") {
    probe.variant = SilkVariant::tencent;
    line.remove_prefix(16);
  } else if (line.substr(0, 12) == "variant=sdk ") {
    line.remove_prefix(12);
  } else {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> duration = take_number(line, "duration_ms=");
  const std::optional<std::uint64_t> packets = duration ? take_number(line, " packets=") : std::nullopt;
  // Exactly one line feed may remain, so a line cut short or carrying further fields is refused.
  if (!packets || line != "\n") return std::nullopt;
  probe.duration_ms = *duration;
  probe.packets = *packets;
  return probe;
}

bool looks_like_silk(std::span<const std::uint8_t> head) {
  // The lead byte is optional, so the nine magic bytes may start at offset 0 or 1; a shorter head
  // is not a match.
  if (!head.empty() && head[0] == kTencentLead) head = head.subspan(1);
  return head.size() >= kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), head.begin());
}

}  // namespace silk::conversion
