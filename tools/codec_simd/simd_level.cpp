// Picks the vector level once per process: the CPU's best, capped by
// SILK_CODEC_SIMD (see simd_level.hpp for why this differs from the service's
// on/off switch).
#include "codec_simd/simd_level.hpp"

#include <atomic>
#include <cstdlib>
#include <string_view>

namespace silk::codec_simd {
namespace {

SimdLevel cpu_level() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return SimdLevel::avx2;
  if (__builtin_cpu_supports("sse4.1")) return SimdLevel::sse41;
#endif
  return SimdLevel::plain;
}

SimdLevel lower(SimdLevel a, SimdLevel b) { return static_cast<int>(a) < static_cast<int>(b) ? a : b; }

SimdLevel requested_cap() {
  const char* text = std::getenv("SILK_CODEC_SIMD");
  if (text == nullptr) return SimdLevel::avx2;
  const std::string_view name(text);
  if (name == "plain") return SimdLevel::plain;
  if (name == "sse4.1") return SimdLevel::sse41;
  return SimdLevel::avx2;
}

std::atomic<int> forced{-1};

}  // namespace

SimdLevel detected_level() {
  static const SimdLevel level = lower(cpu_level(), requested_cap());
  return level;
}

bool level_runs(SimdLevel level) { return static_cast<int>(level) <= static_cast<int>(detected_level()); }

SimdLevel active_level() {
  const int chosen = forced.load(std::memory_order_relaxed);
  return chosen < 0 ? detected_level() : static_cast<SimdLevel>(chosen);
}

void force_level(SimdLevel level) { forced.store(static_cast<int>(lower(level, cpu_level())), std::memory_order_relaxed); }

const char* level_name(SimdLevel level) {
  switch (level) {
    case SimdLevel::avx2: return "avx2";
    case SimdLevel::sse41: return "sse4.1";
    case SimdLevel::plain: break;
  }
  return "plain";
}

}  // namespace silk::codec_simd
