#include "shell/large_buffer.hpp"

#include <cstdint>
#include <sys/mman.h>

namespace silk::shell {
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
}

}  // namespace silk::shell
