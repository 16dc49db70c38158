// Follows a chunked body's framing as its bytes arrive, ahead of the parser,
// and bounds what the parser would keep unparsed: a chunk line (its size and
// extensions) is at most 4 KiB, as Go's server has it, and the trailer at
// most what the header left of the header limit and of the fields. The
// parser keeps a chunk line in its buffer until the line ends, so without
// this an endless extension would be read for ever; the extensions
// themselves are dropped as the parser reads them. The framing is checked
// by the parser: this only measures it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace silk::shell {

inline constexpr std::size_t max_chunk_line_bytes = 4096;

class ChunkLineGuard {
 public:
  enum class Verdict { fine, line_too_long, trailer_too_large };

  ChunkLineGuard(std::size_t trailer_bytes, std::size_t trailer_fields)
      : trailer_bytes_left_(trailer_bytes), trailer_fields_left_(trailer_fields) {}

  // Takes the next bytes of the body; those after its end are not looked at.
  Verdict feed(std::string_view bytes);

 private:
  enum class State { size_line, data, data_end, trailer, done };
  Verdict take(char c);
  Verdict end_size_line();
  Verdict end_trailer_line();

  State state_ = State::size_line;
  std::size_t line_bytes_ = 0;  // of the line being read, before its line feed
  bool in_size_ = true;         // still among the size's hex digits
  bool has_digit_ = false;
  std::uint64_t size_ = 0;      // of the chunk being announced, saturated
  std::uint64_t data_left_ = 0;
  std::size_t trailer_bytes_left_;
  std::size_t trailer_fields_left_;
};

}  // namespace silk::shell
