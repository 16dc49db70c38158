// Which vector instruction set the codec's hot loops use on this machine.
//
// The service's own vector loops (src/support/vector_paths.hpp) are switched
// differently, on purpose: they have one vector version (AVX2), so an on/off
// switch that only tests and fuzz targets turn is all they need, and the
// environment never steers the service. The codec has two vector versions of
// most functions, hence three levels; and its tests run the tools as child
// processes, which only the environment (SILK_CODEC_SIMD) reaches. The tools
// use nothing from src/, so this file repeats the CPU check.
#pragma once

#include <optional>
#include <string_view>

namespace silk::codec_simd {

enum class SimdLevel { plain, sse41, avx2 };

inline constexpr int kSimdLevelCount = 3;
inline constexpr SimdLevel kSimdLevels[kSimdLevelCount] = {SimdLevel::plain, SimdLevel::sse41, SimdLevel::avx2};

// The best level this CPU runs (always plain off x86-64).
SimdLevel cpu_level();

// The level named `name` ("plain", "sse4.1" or "avx2"), or nothing.
std::optional<SimdLevel> level_named(std::string_view name);

// The CPU's level capped by the environment variable SILK_CODEC_SIMD, so that
// tests can compare every path on one machine. Any other value of the
// variable ends the process with status 2 and one line naming the levels: a
// typo would otherwise compare one level with itself.
SimdLevel detected_level();

// Whether this process may run `level`: the CPU runs it and SILK_CODEC_SIMD
// does not cap the process below it. Tests and fuzz targets skip the others.
bool level_runs(SimdLevel level);

// Makes every later codec call use `level`, or the best one the CPU runs when
// it asks for more. For tests and the fuzzing targets; not thread-safe.
void force_level(SimdLevel level);

const char* level_name(SimdLevel level);

}  // namespace silk::codec_simd
