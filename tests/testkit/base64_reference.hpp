// Base64 decoding rules written out one character at a time, with no fast
// path: the yardstick the real decoder is checked against in tests and fuzzing.
#pragma once

#include "conversion/base64.hpp"

#include <string>
#include <string_view>
#include <variant>

namespace silk::conversion::testing_reference {

using DecodeResult = std::variant<std::string, DecodeFault>;

// Each pass of the outer loop gathers four characters, skipping line breaks, and appends up to
// three bytes. A fault carries an offset into src, and the bytes decoded so far are dropped.
inline DecodeResult reference_decode(std::string_view src) {
  const std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  auto is_break = [](char c) { return c == '\n' || c == '\r'; };
  std::string out;
  std::size_t si = 0;
  while (true) {
    unsigned value[4] = {0, 0, 0, 0};
    std::size_t j = 0;
    bool last = false;
    for (; j < 4; ++j) {
      if (si == src.size()) {
        if (j == 0) return out;
        // Input ended inside a group, so the offset counts back over its j characters: "QUJDRA"
        // faults at 6 - 2 = 4.
        return DecodeFault{si - j};
      }
      const char in = src[si++];
      if (const auto pos = alphabet.find(in); pos != std::string_view::npos) {
        value[j] = static_cast<unsigned>(pos);
        continue;
      }
      if (is_break(in)) {
        // Cancels the loop's ++j, so a line break takes no place in the group. At j = 0 the
        // unsigned value wraps and comes back to 0.
        --j;
        continue;
      }
      if (in != '=') return DecodeFault{si - 1};
      if (j == 0 || j == 1) return DecodeFault{si - 1};
      if (j == 2) {
        while (si < src.size() && is_break(src[si])) ++si;
        if (si == src.size()) return DecodeFault{src.size()};
        if (src[si] != '=') return DecodeFault{si - 1};
        ++si;
      }
      while (si < src.size() && is_break(src[si])) ++si;
      if (si < src.size()) return DecodeFault{si};
      last = true;
      break;
    }
    const unsigned group = value[0] << 18 | value[1] << 12 | value[2] << 6 | value[3];
    const char bytes[3] = {static_cast<char>(group >> 16), static_cast<char>(group >> 8),
                           static_cast<char>(group)};
    // A full group has j = 4 and gives three bytes. "QQ==" stops at j = 2 and gives one, 0x41.
    out.append(bytes, j - 1);
    if (last) return out;
  }
}

}  // namespace silk::conversion::testing_reference
