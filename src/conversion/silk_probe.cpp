// The SILK container walked byte by byte, so that a piece may end anywhere.
#include "conversion/silk_probe.hpp"

#include <algorithm>
#include <string_view>

namespace silk::conversion {
namespace {

constexpr std::string_view kMagic = "#!SILK_V3";
constexpr std::uint8_t kTencentLead = 0x02;

}  // namespace

std::string_view variant_name(SilkVariant variant) { return variant == SilkVariant::tencent ? "tencent" : "sdk"; }

void SilkContainerWalk::feed(std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && step_ != Step::ended) {
    // A payload is skipped, not read: only its length matters here.
    if (step_ == Step::payload) {
      const std::uint64_t skipped = std::min<std::uint64_t>(payload_left_, bytes.size() - at);
      at += static_cast<std::size_t>(skipped);
      payload_left_ -= skipped;
      if (payload_left_ == 0) end_packet();
      continue;
    }
    take(bytes[at++]);
  }
}

void SilkContainerWalk::take(std::uint8_t byte) {
  switch (step_) {
    case Step::lead:
      step_ = Step::magic;
      if (byte == kTencentLead) {
        probe_.variant = SilkVariant::tencent;
        return;
      }
      [[fallthrough]];
    case Step::magic:
      if (byte != static_cast<std::uint8_t>(kMagic[magic_matched_])) {
        not_silk_ = true;
        step_ = Step::ended;
        return;
      }
      if (++magic_matched_ == kMagic.size()) step_ = Step::count;
      return;
    case Step::count:
      if (!count_half_) {
        count_low_ = byte;
        count_half_ = true;
        return;
      }
      count_half_ = false;
      start_packet(static_cast<std::int16_t>(static_cast<std::uint16_t>(count_low_ | byte << 8)));
      return;
    case Step::payload:
    case Step::ended:
      return;
  }
}

void SilkContainerWalk::start_packet(std::int16_t count) {
  if (count < 0) {  // the end marker
    step_ = Step::ended;
    return;
  }
  payload_left_ = static_cast<std::uint64_t>(count);
  payload_too_large_ = payload_left_ > silk_largest_packet;
  if (payload_left_ == 0) {
    end_packet();
    return;
  }
  step_ = Step::payload;
}

// Only a whole packet counts, and only a whole one too large fails the file:
// the decoder never reads one the end of the file cuts short.
void SilkContainerWalk::end_packet() {
  if (payload_too_large_) {
    too_large_ = true;
    step_ = Step::ended;
    return;
  }
  ++probe_.packets;
  step_ = Step::count;
}

SilkProbeResult SilkContainerWalk::finish() const {
  if (not_silk_ || step_ == Step::lead || step_ == Step::magic) return SilkProbeFault::not_silk;
  if (too_large_) return SilkProbeFault::packet_too_large;
  if (probe_.packets == 0) return SilkProbeFault::no_packets;
  SilkProbe probe = probe_;
  probe.cut_short = step_ == Step::payload || (step_ == Step::count && count_half_);
  probe.duration_ms = probe.packets * silk_packet_ms;
  return probe;
}

SilkProbeResult probe_silk(std::span<const std::uint8_t> file) {
  SilkContainerWalk walk;
  walk.feed(file);
  return walk.finish();
}

bool looks_like_silk(std::span<const std::uint8_t> head) {
  if (!head.empty() && head[0] == kTencentLead) head = head.subspan(1);
  return head.size() >= kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), head.begin());
}

}  // namespace silk::conversion
