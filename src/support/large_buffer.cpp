#include "support/large_buffer.hpp"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace silk::support {
namespace {

constexpr std::size_t huge_page = 2 << 20;
constexpr std::size_t worth_it = 2 * huge_page;

}  // namespace

void reserve_large(std::string& text, std::size_t capacity) {
  if (capacity <= text.capacity()) return;
  text.reserve(capacity);
  if (capacity < worth_it) return;
  // Only whole huge pages inside the allocation can be backed by one.
  const auto start = reinterpret_cast<std::uintptr_t>(text.data());
  const std::uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t last = (start + capacity) & ~(huge_page - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  // Fault the whole room in with one call rather than one trap per page;
  // older kernels refuse the advice and the pages come on first touch.
  const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t from = (start + page - 1) & ~(page - 1);
  const std::uintptr_t to = (start + capacity) & ~(page - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

}  // namespace silk::support
