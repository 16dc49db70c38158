#include "support/memory_reuse.hpp"

#include <malloc.h>

namespace silk::support {
namespace {

// Allocations above this come straight from (and go straight back to) the
// kernel: large request bodies, which get huge pages of their own.
constexpr int kMmapThreshold = 4 << 20;
// Free memory at the top of an arena kept before any is given back.
constexpr int kTrimThreshold = 4 << 20;

}  // namespace

void keep_freed_memory_for_reuse() {
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

}  // namespace silk::support
