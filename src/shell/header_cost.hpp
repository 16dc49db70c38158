// What a request's header holds once parsed. Beast keeps each field in a
// node of its own, about 64 bytes beyond the field's text (measured for the
// empty field "a:": 262,094 of them held 18 MiB), so a header of many tiny
// fields costs many times its size on the wire. Bounding the number of
// fields (the trailer's included) to the header limit over that cost keeps a
// parsed header under twice the header limit; the lines are counted as they
// arrive, and a block is refused before the parser makes a node for a
// field past the bound.
#pragma once

#include <cstddef>
#include <string_view>

namespace silk::shell {

inline constexpr std::size_t field_node_bytes = 64;

// The most fields a request's header and trailer may have together.
constexpr std::size_t field_limit(std::size_t header_limit) { return header_limit / field_node_bytes; }

// What a parsed header of `wire_bytes` in `fields` fields holds.
constexpr std::size_t parsed_header_cost(std::size_t wire_bytes, std::size_t fields) {
  return wire_bytes + fields * field_node_bytes;
}

// Counts the fields of a header block as its bytes arrive, up to the empty
// line that ends it; the request line is no field.
class HeaderFieldCount {
 public:
  // Takes the next bytes read; those after the block are not looked at.
  void feed(std::string_view bytes);
  bool complete() const { return complete_; }
  std::size_t fields() const { return lines_ > 0 ? lines_ - 1 : 0; }

 private:
  std::size_t lines_ = 0;       // lines ended so far, the request line included
  std::size_t line_bytes_ = 0;  // of the line being read, before its line feed
  bool complete_ = false;
};

}  // namespace silk::shell
