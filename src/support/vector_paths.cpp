/*
 * The AVX2 loops run when a process-wide switch, on at start, and a processor check made once and
 * then remembered both say yes.
 */
#include "support/vector_paths.hpp"

#include <atomic>

namespace silk::support {
namespace {

std::atomic<bool> vector_paths_allowed = true;

bool detect_avx2() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace

bool processor_has_avx2() {
  static const bool has_avx2 = detect_avx2();
  return has_avx2;
}

bool vector_paths_enabled() {
  // Relaxed order is enough: the flag publishes no other data.
  return vector_paths_allowed.load(std::memory_order_relaxed) && processor_has_avx2();
}

void enable_vector_paths(bool enabled) { vector_paths_allowed.store(enabled, std::memory_order_relaxed); }

}  // namespace silk::support
