// Hand-written JSON binding of the conversion request: one iterative pass
// validates the whole body and collects the "type" and "file" strings, which
// reach the record only when the body binds.
#include "conversion/conversion_request.hpp"

#include "conversion/json_scan.hpp"
#include "conversion/json_string.hpp"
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

enum class Field { None, Type, File };

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower_letters) {
  if (text.size() != lower_letters.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((text[i] | 0x20) != lower_letters[i]) return false;
  }
  return true;
}

class RequestBinder {
 public:
  explicit RequestBinder(std::string_view body) : p_(body.data()), end_(body.data() + body.size()) {}

  // The record's "file" text on success: see bind_conversion_request_viewing_file.
  std::optional<std::string_view> bind(ConversionRequest& request) {
    skip_whitespace();
    if (p_ == end_) return std::nullopt;
    if (*p_ == 'n') {
      if (!skip_literal("null") || !at_end_after_whitespace()) return std::nullopt;
      return request.file;
    }
    if (*p_ != '{') return std::nullopt;
    if (!walk_object() || !at_end_after_whitespace()) return std::nullopt;
    if (type_) request.type = std::move(*type_);
    if (file_view_) return *file_view_;
    if (file_) request.file = std::move(*file_);
    return request.file;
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
    return expect_value_in(opener, field);
  }

  // A value comes next: in an object, after its member name, whose binding
  // `field` receives; false when that name is malformed.
  bool expect_value_in(char container, Field& field) {
    expecting_value_ = true;
    if (container == '[') return true;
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
      return expect_value_in(container, field);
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

std::optional<std::string_view> bind_conversion_request_viewing_file(std::string_view body, ConversionRequest& request) {
  RequestBinder parser(body);
  return parser.bind(request);
}

bool bind_conversion_request(std::string_view body, ConversionRequest& request) {
  const std::optional<std::string_view> file = bind_conversion_request_viewing_file(body, request);
  if (!file) return false;
  if (file->data() != request.file.data()) request.file.assign(*file);
  return true;
}

}  // namespace silk::conversion
