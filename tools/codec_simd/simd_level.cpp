// Picks the vector level once per process: the CPU's best, capped by
// SILK_CODEC_SIMD (see simd_level.hpp for why this differs from the service's
// on/off switch).
#include "codec_simd/simd_level.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace silk::codec_simd {
namespace {

SimdLevel lower(SimdLevel a, SimdLevel b) { return static_cast<int>(a) < static_cast<int>(b) ? a : b; }

// Runs before main (the dispatch table is set up then): one write, no stdio.
[[noreturn]] void refuse_cap(std::string_view value) {
  std::string line(program_invocation_short_name);
  line.append(": SILK_CODEC_SIMD=").append(value).append(": not a level; the levels are plain, sse4.1 and avx2\n");
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
  std::_Exit(2);
}

SimdLevel requested_cap() {
  const char* text = std::getenv("SILK_CODEC_SIMD");
  if (text == nullptr) return SimdLevel::avx2;
  const auto level = level_named(text);
  if (!level) refuse_cap(text);
  return *level;
}

}  // namespace

SimdLevel cpu_level() {
#if defined(__x86_64__)
  // Needed when called from a constructor, as the dispatch table's set-up is.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return SimdLevel::avx2;
  if (__builtin_cpu_supports("sse4.1")) return SimdLevel::sse41;
#endif
  return SimdLevel::plain;
}

std::optional<SimdLevel> level_named(std::string_view name) {
  for (const SimdLevel level : kSimdLevels) {
    if (name == level_name(level)) return level;
  }
  return std::nullopt;
}

SimdLevel detected_level() {
  static const SimdLevel level = lower(cpu_level(), requested_cap());
  return level;
}

bool level_runs(SimdLevel level) { return static_cast<int>(level) <= static_cast<int>(detected_level()); }

const char* level_name(SimdLevel level) {
  switch (level) {
    case SimdLevel::avx2: return "avx2";
    case SimdLevel::sse41: return "sse4.1";
    case SimdLevel::plain: break;
  }
  return "plain";
}

}  // namespace silk::codec_simd
