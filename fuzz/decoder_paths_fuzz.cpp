// The decoder gives the same audio, and the same verdict, on every vector
// level the CPU runs as on the codec's own scalar code, for any packets: the
// input is a run of packets, each one length byte and that many payload bytes
// (a zero length is a lost packet), so that every internal rate, both filter
// orders, concealment and the resamplers all come up, and the range
// decoder's pulses on payloads cut short or corrupt, where its errors decide
// what is played.
#include "codec_simd/simd_level.hpp"
#include "silk_decoding.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

namespace {

silk::tools::SilkStream packets_of(std::span<const std::uint8_t> input) {
  silk::tools::SilkStream stream;
  while (!input.empty()) {
    const std::size_t length = std::min<std::size_t>(input[0], input.size() - 1);
    stream.packets.push_back(input.subspan(1, length));
    input = input.subspan(1 + length);
  }
  return stream;
}

struct Decoded {
  bool refused = false;
  std::vector<std::int16_t> pcm;
  bool operator==(const Decoded&) const = default;
};

Decoded decode_at(silk::codec_simd::SimdLevel level, const silk::tools::SilkStream& stream) {
  silk::codec_simd::force_level(level);
  Decoded decoded;
  decoded.refused = silk::tools::decode_silk_stream(stream, decoded.pcm).has_value();
  return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using silk::codec_simd::SimdLevel;
  const silk::tools::SilkStream stream = packets_of({data, size});
  const Decoded reference = decode_at(SimdLevel::plain, stream);
  // Every level of the codec's kernel tables that this process runs.
  for (const SimdLevel level : silk::codec_simd::kSimdLevels) {
    if (level == SimdLevel::plain || !silk::codec_simd::level_runs(level)) continue;
    if (decode_at(level, stream) != reference) std::abort();
  }
  return 0;
}
