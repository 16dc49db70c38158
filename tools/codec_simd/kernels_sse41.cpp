// Every kernel built for SSE4.1: this file alone is compiled for that level, and
// each family's kernel file (codec_simd/*_kernel.hpp, all of them included
// through the build's list) defines the family's version in
// namespace silk::codec_simd::sse41.
#define SILK_LEVEL sse41
#include "codec_simd/kernel_files.hpp"
