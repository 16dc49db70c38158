// Every kernel built for AVX2: this file alone is compiled for that level, and
// each family's kernel file (codec_simd/*_kernel.hpp, all of them included
// through the build's list) defines the family's version in
// namespace silk::codec_simd::avx2.
#define SILK_LEVEL avx2
#include "codec_simd/kernel_files.hpp"
