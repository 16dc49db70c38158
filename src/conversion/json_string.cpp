#include "conversion/json_string.hpp"

#include "conversion/json_scan.hpp"
#include "support/hex_digit.hpp"

#include <cstdint>
#include <optional>

namespace silk::conversion {
namespace {

// The code unit of "\uXXXX" at `p`, or nothing when `p` holds no such escape.
std::optional<std::uint32_t> read_unicode_escape(const char* p, const char* end) {
  if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return std::nullopt;
  std::uint32_t unit = 0;
  for (int i = 2; i < 6; ++i) {
    const int digit = support::hex_digit_value(p[i]);
    if (digit < 0) return std::nullopt;
    unit = unit << 4 | static_cast<std::uint32_t>(digit);
  }
  return unit;
}

bool is_simple_escape(char c) {
  return c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't';
}

void append_utf8(std::uint32_t code_point, std::string& out) {
  char bytes[4];
  std::size_t size;
  if (code_point < 0x80) {
    bytes[0] = static_cast<char>(code_point);
    size = 1;
  } else if (code_point < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | code_point >> 6);
    bytes[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    size = 2;
  } else if (code_point < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | code_point >> 12);
    bytes[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    size = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | code_point >> 18);
    bytes[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (code_point & 0x3F));
    size = 4;
  }
  out.append(bytes, size);
}

constexpr std::uint32_t kReplacement = 0xFFFD;

bool is_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit < 0xE000; }
bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// Length of the well-formed UTF-8 sequence that starts with a non-ASCII byte
// at `p`, or 0 when that byte must be replaced on its own: a truncated,
// overlong, surrogate or out-of-range sequence costs one byte at a time.
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char lead = p[0];
  std::size_t length;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (lead < 0xC2) {
    return 0;
  } else if (lead < 0xE0) {
    length = 2;
  } else if (lead < 0xF0) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead < 0xF5) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) < length) return 0;
  if (p[1] < second_low || p[1] > second_high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Decodes the escape at `p` (a backslash) and moves past it.
void decode_escape(const char*& p, const char* end, std::string& out) {
  const char kind = p[1];
  if (kind != 'u') {
    static constexpr std::string_view kFrom = "\"\\/bfnrt";
    static constexpr std::string_view kTo = "\"\\/\b\f\n\r\t";
    out.push_back(kTo[kFrom.find(kind)]);
    p += 2;
    return;
  }
  std::uint32_t unit = *read_unicode_escape(p, end);
  p += 6;
  if (is_surrogate(unit)) {
    const auto next = read_unicode_escape(p, end);
    if (is_high_surrogate(unit) && next && is_low_surrogate(*next)) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (*next - 0xDC00);
      p += 6;
    } else {
      unit = kReplacement;
    }
  }
  append_utf8(unit, out);
}

}  // namespace

// Moves `p` from just past an opening quote to just past the closing one;
// false when the string is malformed.
bool skip_string(const char*& p, const char* end) {
  while (true) {
    p = find_string_stop(p, end);
    if (p == end) return false;
    const char c = *p;
    if (c == '"') {
      ++p;
      return true;
    }
    if (c != '\\') return false;  // control byte
    if (end - p < 2) return false;
    if (p[1] == 'u') {
      if (!read_unicode_escape(p, end)) return false;
      p += 6;
    } else {
      if (!is_simple_escape(p[1])) return false;
      p += 2;
    }
  }
}

// Appends the unescaped text of the already validated string content
// [p, end), each byte outside well-formed UTF-8 turned into U+FFFD.
void decode_string_content(const char* p, const char* end, std::string& out) {
  while (p < end) {
    const char* stop = find_escape_or_non_ascii(p, end);
    out.append(p, stop);
    p = stop;
    if (p == end) return;
    if (*p == '\\') {
      decode_escape(p, end, out);
      continue;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(p);
    const std::size_t length = utf8_sequence_length(bytes, reinterpret_cast<const unsigned char*>(end));
    if (length == 0) {
      append_utf8(kReplacement, out);
      ++p;
    } else {
      out.append(p, length);
      p += length;
    }
  }
}

}  // namespace silk::conversion
