#include "shell/header_cost.hpp"

namespace silk::shell {

void HeaderFieldCount::feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (complete_) return;
    if (c != '\n') {
      ++line_bytes_;
      continue;
    }
    // A line holding nothing but its carriage return ends the block.
    if (line_bytes_ <= 1 && lines_ > 0) {
      complete_ = true;
      return;
    }
    ++lines_;
    line_bytes_ = 0;
  }
}

}  // namespace silk::shell
