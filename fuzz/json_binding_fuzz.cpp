// Any body: binding returns, never crashes, and a bound record holds valid
// UTF-8 (invalid input is replaced, never passed through); binding with the
// "file" text viewed in place agrees with binding by copy.
#include "conversion/con.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  silk::conversion::Con con;
  const bool bound = silk::conversion::bind_con(body, con);
  if (bound && (!valid_utf8(con.Type) || !valid_utf8(con.File))) std::abort();

  silk::conversion::Con viewed;
  const std::optional<std::string_view> file = silk::conversion::bind_con_viewing_file(body, viewed);
  if (file.has_value() != bound) std::abort();
  if (bound && (*file != con.File || viewed.Type != con.Type)) std::abort();
  return 0;
}
