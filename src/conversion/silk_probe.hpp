// What a SILK v3 file holds, read from its container without decoding: the
// variant and the length of its audio. Packets are walked by their length
// fields only, by the same rules as the decoder reads them, so the probe
// agrees with what a decode would give: a count below zero ends the stream,
// and so does a packet the end of the file cuts short.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace silk::conversion {

// "tencent": the byte 0x02 before "#!SILK_V3" (WeChat, QQ); "sdk": without it.
enum class SilkVariant { tencent, sdk };

std::string_view variant_name(SilkVariant variant);

inline constexpr std::uint64_t silk_packet_ms = 20;
// The decoder refuses a packet longer than this.
inline constexpr std::size_t silk_largest_packet = 1024;

struct SilkProbe {
  SilkVariant variant = SilkVariant::sdk;
  std::uint64_t packets = 0;  // whole packets, empty (lost) ones included
  // 20 ms a packet: every voice-message client writes one 20 ms frame a
  // packet. A file of longer packets (the SDK's encoder with -packetlength)
  // holds more audio than this says.
  std::uint64_t duration_ms = 0;
  bool cut_short = false;  // the file ends inside a packet, which a decode leaves out
};

enum class SilkProbeFault {
  not_silk,         // no "#!SILK_V3" at the start: another format, or nothing
  no_packets,       // a SILK header without one whole packet
  packet_too_large  // a packet the decoder would refuse
};

using SilkProbeResult = std::variant<SilkProbe, SilkProbeFault>;

// Walks a file handed over in pieces of any size, without holding any of
// it: memory stays the same for a file of any length.
class SilkContainerWalk {
 public:
  void feed(std::span<const std::uint8_t> bytes);
  // The verdict on what was fed, as if it were the whole file.
  SilkProbeResult finish() const;

 private:
  enum class Step { lead, magic, count, payload, ended };

  void take(std::uint8_t byte);
  void start_packet(std::int16_t count);
  void end_packet();

  Step step_ = Step::lead;
  SilkProbe probe_;
  std::size_t magic_matched_ = 0;
  std::uint8_t count_low_ = 0;
  bool count_half_ = false;  // the count's low byte has come
  std::uint64_t payload_left_ = 0;
  bool payload_too_large_ = false;  // the packet being skipped
  bool too_large_ = false;          // a whole packet was
  bool not_silk_ = false;
};

// The whole walk on bytes at hand.
SilkProbeResult probe_silk(std::span<const std::uint8_t> file);

// True when `head` (a file's first bytes, at least 10 of them when it has
// that many) starts like a SILK file of either variant.
bool looks_like_silk(std::span<const std::uint8_t> head);

}  // namespace silk::conversion
