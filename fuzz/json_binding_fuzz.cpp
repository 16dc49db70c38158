// Any body: binding returns, never crashes, and a bound record holds valid
// UTF-8 (invalid input is replaced, never passed through); binding with the
// "file" text viewed in place agrees with binding by copy; the portable scan
// loops bind exactly what the AVX2 loops bind.
#include "conversion/conversion_request.hpp"
#include "support/vector_paths.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

// Well-formed UTF-8 as the Unicode standard defines it (table 3-7), checked
// by decoding each sequence and judging the code point: it must be the
// shortest form of a scalar value (no overlong forms such as C0 AF, no
// surrogates D800..DFFF such as ED A0 80, nothing above U+10FFFF).
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code_point = 0;
    if (lead < 0x80) {
      length = 1;
      code_point = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code_point = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code_point = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code_point = lead & 0x07u;
    } else {
      return false;  // a continuation byte, or F8..FF
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code_point = code_point << 6 | (next & 0x3Fu);
    }
    constexpr std::uint32_t shortest_from[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < shortest_from[length]) return false;
    if (code_point >= 0xD800 && code_point <= 0xDFFF) return false;
    if (code_point > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

bool same_binding(std::string_view body, bool bound, const silk::conversion::ConversionRequest& request) {
  silk::support::enable_vector_paths(false);
  silk::conversion::ConversionRequest portable;
  const bool portable_bound = silk::conversion::bind_conversion_request(body, portable);
  silk::support::enable_vector_paths(true);
  if (portable_bound != bound) return false;
  return !bound || (portable.type == request.type && portable.file == request.file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  silk::conversion::ConversionRequest con;
  const bool bound = silk::conversion::bind_conversion_request(body, con);
  if (bound && (!valid_utf8(con.type) || !valid_utf8(con.file))) std::abort();

  silk::conversion::ConversionRequest viewed;
  const std::optional<std::string_view> file = silk::conversion::bind_conversion_request_viewing_file(body, viewed);
  if (file.has_value() != bound) std::abort();
  if (bound && (*file != con.file || viewed.type != con.type)) std::abort();
  if (!same_binding(body, bound, con)) std::abort();
  return 0;
}
