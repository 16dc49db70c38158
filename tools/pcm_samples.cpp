// Conversion between PCM bytes and samples, independent of the host byte order.
#include "pcm_samples.hpp"

#include <bit>
#include <cstring>
#include <string>

namespace silk::tools {

// Both checks run before samples is touched, so a fault leaves the caller's vector as it was;
// success replaces its contents.
std::optional<Fault> parse_pcm_s16le(std::span<const std::uint8_t> bytes, std::vector<std::int16_t>& samples) {
  if (bytes.empty()) return Fault{"empty file"};
  if (bytes.size() % 2 != 0) {
    return Fault{"odd number of bytes (" + std::to_string(bytes.size()) + "), not 16-bit PCM"};
  }
  samples.resize(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The low byte comes first: FE FF joins to 0xFFFE, which the signed cast turns into -2.
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  }
  return std::nullopt;
}

std::vector<std::uint8_t> serialize_pcm_s16le(std::span<const std::int16_t> samples) {
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  if constexpr (std::endian::native == std::endian::little) {
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!samples.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
  }
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Taken as unsigned so both bytes come from the two's complement pattern: -2 is 0xFFFE,
    // written FE FF.
    const auto raw = static_cast<std::uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(raw & 0xff);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(raw >> 8);
  }
  return bytes;
}

}  // namespace silk::tools
