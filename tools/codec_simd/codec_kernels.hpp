// The codec functions with faster versions, all with the codec's
// signatures: the codec's own scalar code under a new name (the portable
// fallback), ours for each vector level, and one table per function, its
// family, naming the version for each level. All of it is expanded from the
// one list in kernels.def; dispatch (dispatch.cpp), the kernel tests and the
// fuzz targets read the families.
//
// A new function: its line in kernels.def, its kernel file
// codec_simd/<family>_kernel.hpp (every such file is built once per level by
// kernels_<level>.cpp), the wrapper that renames the codec's own
// (plain/<codec file>.c, named for the file it takes the place of), its entry
// point in dispatch.cpp, and a table of cases in
// tests/tools/codec_kernels_test.cpp, which then runs at every level.
#pragma once

#include "codec_simd/codec_headers.hpp"
#include "codec_simd/simd_level.hpp"

extern "C" {
// The decoder's short-term synthesis filter; the codec declares it in its
// decoder core only.
void SKP_Silk_decode_short_term_prediction(SKP_int32* vec_Q10, SKP_int32* pres_Q10, SKP_int32* sLPC_Q14,
                                           SKP_int16* A_Q12_tmp, SKP_int LPC_order, SKP_int subfr_length);
// The resampler's fractional interpolation; the codec declares it in its
// resampler only.
SKP_int16* SKP_Silk_resampler_private_IIR_FIR_INTERPOL(SKP_int16* out, SKP_int16* buf, SKP_int32 max_index_Q16,
                                                       SKP_int32 index_increment_Q16);

#define SILK_KERNEL(family, function) decltype(function) function##_c;
#include "codec_simd/kernels.def"
}

namespace silk::codec_simd {

// Our versions, by level: kernels_sse41.cpp and kernels_avx2.cpp define them.
namespace sse41 {
#define SILK_KERNEL(family, function) decltype(function) family;
#define SILK_KERNEL_AVX2(family, function)
#include "codec_simd/kernels.def"
}  // namespace sse41
namespace avx2 {
#define SILK_KERNEL(family, function) decltype(function) family;
#include "codec_simd/kernels.def"
}  // namespace avx2

// The versions of one codec function, by level; nullptr where a level has
// none of its own, and the level below it runs instead.
template <class Function>
struct KernelFamily {
  const char* name;
  Function* versions[kSimdLevelCount];  // by SimdLevel: plain (the codec's own), sse4.1, avx2

  Function* at(SimdLevel level) const { return versions[static_cast<int>(level)]; }

  // The version that runs at `level`: its own, or the best one below it.
  Function* best_up_to(SimdLevel level) const {
    for (int i = static_cast<int>(level); i > 0; --i) {
      if (versions[i] != nullptr) return versions[i];
    }
    return versions[0];
  }
};

// Our versions exist on x86-64 only; elsewhere every family is the codec's own code.
#if defined(__x86_64__)
#define SILK_X86_ONLY(function) function
#else
#define SILK_X86_ONLY(function) nullptr
#endif

// The families, one per line of kernels.def, each named for its family.
namespace families {
#define SILK_KERNEL(family, function)                          \
  inline constexpr KernelFamily<decltype(function)> family{#family, \
      {function##_c, SILK_X86_ONLY(sse41::family), SILK_X86_ONLY(avx2::family)}};
#define SILK_KERNEL_AVX2(family, function)                          \
  inline constexpr KernelFamily<decltype(function)> family{#family, \
      {function##_c, nullptr, SILK_X86_ONLY(avx2::family)}};
#include "codec_simd/kernels.def"
}  // namespace families

// The version each of the codec's entry points calls now (dispatch.cpp), by
// family; for the tests.
namespace dispatched {
#define SILK_KERNEL(family, function) decltype(function)* family();
#include "codec_simd/kernels.def"
}  // namespace dispatched

#undef SILK_X86_ONLY

}  // namespace silk::codec_simd
