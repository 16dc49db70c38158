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
  fault_in_large(text, 0, capacity);
}

void fault_in_large(std::string& text, std::size_t from, std::size_t to) {
  // Only whole huge pages inside the room can be backed by one; the advice
  // covers the rest of the room and faults nothing in.
  const auto start = reinterpret_cast<std::uintptr_t>(text.data());
  const std::uintptr_t first = (start + from + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t last = (start + text.capacity()) & ~(huge_page - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  // Fault the whole range in with one call rather than one trap per page;
  // older kernels refuse the advice and the pages come on first touch.
  const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t begin = (start + from + page - 1) & ~(page - 1);
  const std::uintptr_t end = (start + to) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}  // namespace silk::support
