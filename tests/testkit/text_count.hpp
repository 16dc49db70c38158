// Counting what a service printed or answered: how often a piece of text
// stands in it.
#pragma once

#include <cstddef>
#include <string_view>

namespace silk::testing {

// How often `part` stands in `text`, overlapping ones counted.
inline std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace silk::testing
