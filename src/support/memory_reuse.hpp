// How the process's allocator hands memory back to the kernel.
#pragma once

namespace silk::support {

// Keeps up to a few MiB of freed memory per allocator arena for the next
// request instead of returning it to the kernel at once. A conversion
// allocates several hundred KiB at a time (the result file, its base64 text);
// given back after every request, those pages are faulted in again by the
// next one, which costs more than the work done on them.
// Every thread allocates from the one main arena, whose free memory
// malloc_trim can give back whole (support/freed_memory_return).
void keep_freed_memory_for_reuse();

}  // namespace silk::support
