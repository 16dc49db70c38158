// Hand-written JSON binding of the conversion request: one iterative pass
// validates the whole body and collects the "type" and "file" strings, which
// reach the record only when the body binds.
#include "conversion/con.hpp"

#include "conversion/json_scan.hpp"
#include "support/large_buffer.hpp"

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace silk::conversion {
namespace {

// Every open object or array counts, the top-level object included.
constexpr std::size_t kMaxDepth = 10000;

// ---- string content ----

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of "\uXXXX" at `p`, or nothing when `p` holds no such escape.
std::optional<std::uint32_t> read_unicode_escape(const char* p, const char* end) {
  if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return std::nullopt;
  std::uint32_t unit = 0;
  for (int i = 2; i < 6; ++i) {
    const int digit = hex_value(p[i]);
    if (digit < 0) return std::nullopt;
    unit = unit << 4 | static_cast<std::uint32_t>(digit);
  }
  return unit;
}

bool is_simple_escape(char c) {
  return c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't';
}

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

// ---- the document ----

enum class Field { None, Type, File };

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower_letters) {
  if (text.size() != lower_letters.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((text[i] | 0x20) != lower_letters[i]) return false;
  }
  return true;
}

class ConParser {
 public:
  explicit ConParser(std::string_view body) : p_(body.data()), end_(body.data() + body.size()) {}

  // The record's "file" text on success: see bind_con_viewing_file.
  std::optional<std::string_view> bind(Con& con) {
    skip_whitespace();
    if (p_ == end_) return std::nullopt;
    if (*p_ == 'n') {
      if (!skip_literal("null") || !at_end_after_whitespace()) return std::nullopt;
      return con.File;
    }
    if (*p_ != '{') return std::nullopt;
    if (!walk_object() || !at_end_after_whitespace()) return std::nullopt;
    if (type_) con.Type = std::move(*type_);
    if (file_view_) return *file_view_;
    if (file_) con.File = std::move(*file_);
    return con.File;
  }

 private:
  void skip_whitespace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool at_end_after_whitespace() {
    skip_whitespace();
    return p_ == end_;
  }

  bool skip_literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  bool skip_digits() {
    const char* start = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ != start;
  }

  bool skip_number() {
    if (p_ < end_ && *p_ == '-') ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (!skip_digits()) {
      return false;
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (!skip_digits()) return false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!skip_digits()) return false;
    }
    return true;
  }

  bool skip_scalar() {
    switch (*p_) {
      case '"':
        ++p_;
        return skip_string(p_, end_);
      case 't':
        return skip_literal("true");
      case 'f':
        return skip_literal("false");
      case 'n':
        return skip_literal("null");
      default:
        return skip_number();
    }
  }

  // Reads `"name" :` and tells which field, if any, its value binds to;
  // only members of the top-level object bind.
  std::optional<Field> read_member_name() {
    skip_whitespace();
    if (p_ == end_ || *p_ != '"') return std::nullopt;
    const char* content = ++p_;
    if (!skip_string(p_, end_)) return std::nullopt;
    const Field field = open_.size() == 1 ? field_named(content, p_ - 1) : Field::None;
    skip_whitespace();
    if (p_ == end_ || *p_ != ':') return std::nullopt;
    ++p_;
    return field;
  }

  Field field_named(const char* content, const char* content_end) {
    // "\u0074\u0079\u0070\u0065" is the longest spelling of a four-letter name.
    constexpr std::ptrdiff_t kLongestSpelling = 24;
    if (content_end - content > kLongestSpelling) return Field::None;
    name_.clear();
    decode_string_content(content, content_end, name_);
    if (equals_ignoring_ascii_case(name_, "type")) return Field::Type;
    if (equals_ignoring_ascii_case(name_, "file")) return Field::File;
    return Field::None;
  }

  // The value of a binding member: a string replaces the field, null keeps it.
  bool bind_value(Field field) {
    if (*p_ == 'n') return skip_literal("null");
    if (*p_ != '"') return false;
    const char* content = ++p_;
    if (field == Field::File && bind_plain_file(content)) return true;
    if (!skip_string(p_, end_)) return false;
    std::optional<std::string>& target = field == Field::Type ? type_ : file_;
    if (field == Field::File) file_view_.reset();
    if (!target) target.emplace();
    target->clear();
    support::reserve_large(*target, static_cast<std::size_t>(p_ - 1 - content));
    decode_string_content(content, p_ - 1, *target);
    return true;
  }

  // A "file" string of printable ASCII without escapes is its own content:
  // it is viewed where it is rather than copied.
  bool bind_plain_file(const char* content) {
    const char* stop = find_plain_string_stop(p_, end_);
    if (stop == end_ || *stop != '"') {
      p_ = stop;
      return false;
    }
    p_ = stop + 1;
    file_view_ = std::string_view(content, static_cast<std::size_t>(stop - content));
    file_.reset();
    return true;
  }

  // Opens an object or array at `p_`; false past the depth limit or when a
  // member name is malformed. `field` receives the binding of a first member.
  bool open_container(Field& field) {
    if (open_.size() == kMaxDepth) return false;
    const char opener = *p_++;
    open_.push_back(opener);
    skip_whitespace();
    const char closer = opener == '{' ? '}' : ']';
    if (p_ < end_ && *p_ == closer) {
      ++p_;
      open_.pop_back();
      return true;
    }
    expecting_value_ = true;
    if (opener == '[') return true;
    const auto name = read_member_name();
    if (!name) return false;
    field = *name;
    return true;
  }

  // After a value: a separator, a closer, or the end of the walk.
  bool continue_after_value(Field& field) {
    skip_whitespace();
    if (p_ == end_) return false;
    const char container = open_.back();
    if (*p_ == ',') {
      ++p_;
      expecting_value_ = true;
      if (container == '[') return true;
      const auto name = read_member_name();
      if (!name) return false;
      field = *name;
      return true;
    }
    if (*p_ != (container == '{' ? '}' : ']')) return false;
    ++p_;
    open_.pop_back();
    return true;
  }

  // Walks the top-level object at `p_` with an explicit stack of open
  // containers, so hostile nesting cannot exhaust the call stack.
  bool walk_object() {
    Field field = Field::None;
    expecting_value_ = true;
    do {
      if (!expecting_value_) {
        if (!continue_after_value(field)) return false;
        continue;
      }
      skip_whitespace();
      if (p_ == end_) return false;
      expecting_value_ = false;
      const Field bound = std::exchange(field, Field::None);
      if (bound != Field::None) {
        if (!bind_value(bound)) return false;
      } else if (*p_ == '{' || *p_ == '[') {
        if (!open_container(field)) return false;
      } else if (!skip_scalar()) {
        return false;
      }
    } while (!open_.empty());
    return true;
  }

  const char* p_;
  const char* const end_;
  std::vector<char> open_;
  bool expecting_value_ = false;
  std::optional<std::string> type_;
  std::optional<std::string> file_;
  std::optional<std::string_view> file_view_;
  std::string name_;
};

}  // namespace

std::optional<std::string_view> bind_con_viewing_file(std::string_view body, Con& con) {
  ConParser parser(body);
  return parser.bind(con);
}

bool bind_con(std::string_view body, Con& con) {
  const std::optional<std::string_view> file = bind_con_viewing_file(body, con);
  if (!file) return false;
  if (file->data() != con.File.data()) con.File.assign(*file);
  return true;
}

}  // namespace silk::conversion
