// Base64 of the standard alphabet (RFC 4648 section 4) with "=" padding.
//
// The decoder is strict about padding and skips CR and LF anywhere; on a fault
// it reports the offset of the first offending input byte, with the same
// offsets clients of this service have always been shown.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace silk::conversion {

struct DecodeFault {
  std::size_t offset;
  bool operator==(const DecodeFault&) const = default;
};

// Decodes `text` into `out` (replacing its content). Returns the fault when
// `text` is not valid base64; `out` is then unspecified.
std::optional<DecodeFault> decode_base64(std::string_view text, std::string& out);

// "illegal base64 data at input byte N"
std::string decode_error_text(DecodeFault fault);

// Standard alphabet, padded, one line.
std::string encode_base64(std::string_view bytes);
// The same into `out` (replacing its content), reusing its room.
void encode_base64(std::string_view bytes, std::string& out);

}  // namespace silk::conversion
