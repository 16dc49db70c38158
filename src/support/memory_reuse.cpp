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
  // One arena for every thread. malloc_trim gives back the free room at the
  // top of the main arena only: a thread's own arena kept, after 40 requests
  // of 1 MiB of empty header fields, 20 MiB free at its top for ever. A
  // connection makes few allocations (the thread cache takes the small ones
  // without the lock), and the tools do their work in processes of their own.
  mallopt(M_ARENA_MAX, 1);
}

}  // namespace silk::support
