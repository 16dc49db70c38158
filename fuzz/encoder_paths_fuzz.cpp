// The encoder gives the same packets on every vector level the CPU runs as
// on the codec's own scalar code, for any PCM: the input bytes are the
// samples (16-bit little-endian), the first byte also picks a loudness so
// that quiet and clipping signals both come up.
#include "codec_simd/simd_level.hpp"
#include "silk_encoding.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<std::int16_t> samples_of(const std::uint8_t* data, std::size_t size) {
  const int shift = size > 0 ? data[0] % 8 : 0;
  std::vector<std::int16_t> pcm(size / 2);
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    const auto raw = static_cast<std::int16_t>(data[2 * i] | data[2 * i + 1] << 8);
    pcm[i] = static_cast<std::int16_t>(raw >> shift);
  }
  return pcm;
}

std::vector<std::vector<std::uint8_t>> encode_at(silk::codec_simd::SimdLevel level, const std::vector<std::int16_t>& pcm) {
  silk::codec_simd::force_level(level);
  std::vector<std::vector<std::uint8_t>> packets;
  if (silk::tools::encode_silk_packets(pcm, packets)) std::abort();  // the encoder never refuses PCM
  return packets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using silk::codec_simd::SimdLevel;
  const std::vector<std::int16_t> pcm = samples_of(data, size);
  const auto reference = encode_at(SimdLevel::plain, pcm);
  // Every level of the codec's kernel tables that this process runs.
  for (const SimdLevel level : silk::codec_simd::kSimdLevels) {
    if (level == SimdLevel::plain || !silk::codec_simd::level_runs(level)) continue;
    if (encode_at(level, pcm) != reference) std::abort();
  }
  return 0;
}
