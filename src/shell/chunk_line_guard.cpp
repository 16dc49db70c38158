/*
 * Steps through a chunked body with state kept between calls, so a piece may end in the middle of
 * a line or a chunk. Chunk data is skipped in bulk by its announced size, while framing bytes are
 * taken one at a time and measured. Size lines and data alternate until a size of zero opens the
 * trailer, which an empty line ends.
 */
#include "shell/chunk_line_guard.hpp"

#include "support/hex_digit.hpp"

#include <algorithm>
#include <limits>

namespace silk::shell {

ChunkLineGuard::Verdict ChunkLineGuard::feed(std::string_view bytes) {
  while (!bytes.empty() && state_ != State::done) {
    if (state_ == State::data) {
      const std::size_t skipped = static_cast<std::size_t>(std::min<std::uint64_t>(data_left_, bytes.size()));
      bytes.remove_prefix(skipped);
      data_left_ -= skipped;
      if (data_left_ == 0) {
        state_ = State::data_end;
        line_bytes_ = 0;
      }
      continue;
    }
    if (const Verdict verdict = take(bytes.front()); verdict != Verdict::fine) return verdict;
    bytes.remove_prefix(1);
  }
  return Verdict::fine;
}

ChunkLineGuard::Verdict ChunkLineGuard::take(char c) {
  switch (state_) {
    case State::data_end:
      // The line break after a chunk's data; the parser checks that it is one.
      if (c == '\n') state_ = State::size_line;
      return Verdict::fine;
    case State::size_line:
      if (c == '\n') return end_size_line();
      // The line's carriage return is not counted.
      if (++line_bytes_ > max_chunk_line_bytes + 1) return Verdict::line_too_long;
      if (in_size_) {
        if (const int digit = support::hex_digit_value(c); digit >= 0) {
          has_digit_ = true;
          constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
          // Saturates instead of wrapping: "1" and sixteen zeros would wrap to 0 and pass for the
          // last chunk. Sixteen F digits still fit exactly.
          size_ = size_ > (most >> 4) ? most : size_ * 16 + static_cast<std::uint64_t>(digit);
        } else {
          in_size_ = false;
        }
      }
      return Verdict::fine;
    case State::trailer:
      if (c == '\n') return end_trailer_line();
      // Tested before the decrement, as the unsigned count would wrap below zero. A line "A: b"
      // with its carriage return costs five bytes and one field.
      if (trailer_bytes_left_ == 0) return Verdict::trailer_too_large;
      --trailer_bytes_left_;
      ++line_bytes_;
      return Verdict::fine;
    case State::data:
    case State::done:
      return Verdict::fine;
  }
  return Verdict::fine;
}

ChunkLineGuard::Verdict ChunkLineGuard::end_size_line() {
  const bool last = has_digit_ && size_ == 0;
  data_left_ = size_;
  // "5;x=1" leads to five bytes of data, "0" to the trailer.
  state_ = last ? State::trailer : State::data;
  line_bytes_ = 0;
  in_size_ = true;
  has_digit_ = false;
  size_ = 0;
  // A line without a size is malformed: the parser refuses it.
  if (!last && data_left_ == 0) state_ = State::done;
  return Verdict::fine;
}

ChunkLineGuard::Verdict ChunkLineGuard::end_trailer_line() {
  // A line holding nothing but its carriage return ends the trailer.
  if (line_bytes_ <= 1) {
    state_ = State::done;
    return Verdict::fine;
  }
  if (trailer_fields_left_ == 0) return Verdict::trailer_too_large;
  --trailer_fields_left_;
  line_bytes_ = 0;
  return Verdict::fine;
}

}  // namespace silk::shell
