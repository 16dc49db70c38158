// Which inner loops the byte scanners and base64 run: the AVX2 ones where the
// processor has AVX2, the portable ones otherwise. The service never chooses;
// tests and fuzz targets turn the vector loops off to run the portable ones
// on the same inputs.
#pragma once

namespace silk::support {

// Whether the processor can run AVX2 code (false on every other architecture).
bool processor_has_avx2();

// Whether the AVX2 loops run: the processor has them and nobody turned them off.
bool vector_paths_enabled();

// For tests and fuzz targets: false runs the portable loops, true the AVX2
// ones again where the processor has them. Affects every thread at once.
void enable_vector_paths(bool enabled);

}  // namespace silk::support
