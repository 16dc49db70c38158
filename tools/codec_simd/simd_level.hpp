// Which vector instruction set the codec's hot loops use on this machine.
#pragma once

namespace silk::codec_simd {

enum class SimdLevel { plain, sse41, avx2 };

// The best level this CPU runs (always plain off x86-64), capped by the
// environment variable SILK_CODEC_SIMD ("plain", "sse4.1" or "avx2") so that
// tests can compare every path on one machine.
SimdLevel detected_level();

// The level in force: detected_level() unless force_level() chose another.
SimdLevel active_level();

// Makes every later call use `level`, or the best one the CPU runs when it
// asks for more. For tests and the fuzzing target.
void force_level(SimdLevel level);

const char* level_name(SimdLevel level);

}  // namespace silk::codec_simd
