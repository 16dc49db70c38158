// Well-formed UTF-8 (RFC 3629), one character at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace silk::support {

// The length of the well-formed character `text` starts with, 2 to 4 for a
// multibyte one; 0 when it starts with an ASCII byte or with a malformed,
// overlong or surrogate sequence or one beyond U+10FFFF, or is empty.
std::size_t utf8_multibyte_length(std::string_view text);

}  // namespace silk::support
