/*
 * Estimates the peak memory of one conversion request from its body size alone, before anything is
 * decoded.
 */
#include "conversion/request_memory.hpp"

#include <algorithm>

namespace silk::conversion {

std::size_t request_memory(std::size_t body_bytes) {
  if (body_bytes == 0) return 0;
  constexpr std::size_t reply_piece_text = result_piece_bytes / 3 * 4;
  // Rounds down to whole groups of four, then adds 3 to cover a partial group: 7 bytes give 1 * 3
  // + 3 = 6.
  const std::size_t upload = body_bytes / 4 * 3 + 3;
  // A 4,000-byte body gives max(4,000 + 3,003, 3,003 + 524,288) = 527,291; from 524,288 bytes up
  // the body is the larger term.
  return std::max(body_bytes + upload, upload + reply_piece_text);
}

}  // namespace silk::conversion
