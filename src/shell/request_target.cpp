// Splitting and percent-decoding of the request-line target, with the
// acceptance rules of Go's url.ParseRequestURI.
#include "shell/request_target.hpp"

#include "support/hex_digit.hpp"

#include <algorithm>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace silk::shell {
namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Leaves "+" as it is, since only a query reads it as a space; parse_query replaces it before
// calling here.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded.push_back(text[i]);
      continue;
    }
    // An escape takes three bytes: in "a%2" only two remain at the "%", so the whole text is
    // refused before the digits are read past its end.
    if (text.size() - i < 3) return std::nullopt;
    const int high = support::hex_digit_value(text[i + 1]);
    const int low = support::hex_digit_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded.push_back(static_cast<char>(high * 16 + low));
    // The loop's own increment passes the third byte of the escape.
    i += 2;
  }
  return decoded;
}

// Length of a leading "scheme:" (letters, digits, "+-." after a first
// letter), without the colon; 0 when the target has none.
std::size_t scheme_length(std::string_view target) {
  if (target.empty() || !is_letter(target[0])) return 0;
  for (std::size_t i = 1; i < target.size(); ++i) {
    const char c = target[i];
    if (c == ':') return i;
    if (!is_letter(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

}  // namespace

std::optional<RequestTarget> parse_request_target(std::string_view target) {
  if (target == "*") return RequestTarget{"*", "", false};

  // The part after an optional "scheme:"; a request needs it rooted.
  std::string_view rest = target;
  const auto scheme = scheme_length(target);
  if (scheme > 0) rest.remove_prefix(scheme + 1);
  if (!rest.starts_with('/')) return std::nullopt;

  RequestTarget parsed;
  // The query is cut off before the host is skipped and the path decoded. So a "/" inside the
  // query is not taken for the start of the path, and an encoded "%3F" stays part of the path.
  if (const auto mark = rest.find('?'); mark != std::string_view::npos) {
    parsed.has_query = true;
    parsed.raw_query = std::string(rest.substr(mark + 1));
    rest = rest.substr(0, mark);
  }
  if (scheme > 0 && rest.starts_with("//")) {
    const auto path_start = rest.find('/', 2);
    rest = path_start == std::string_view::npos ? std::string_view{} : rest.substr(path_start);
  }

  auto path = percent_decode(rest);
  if (!path) return std::nullopt;
  parsed.path = std::move(*path);
  return parsed;
}

std::optional<std::vector<QueryParameter>> parse_query(std::string_view raw_query) {
  std::vector<QueryParameter> parameters;
  while (!raw_query.empty()) {
    // Without a further "&", find gives npos and the minimum turns it into the end of the text;
    // the same clamp serves "=" below.
    const std::size_t end = std::min(raw_query.find('&'), raw_query.size());
    std::string pair(raw_query.substr(0, end));
    raw_query.remove_prefix(std::min(end + 1, raw_query.size()));
    if (pair.empty()) continue;
    // Must come before decoding, so that "%2B" still yields a real plus sign.
    std::replace(pair.begin(), pair.end(), '+', ' ');
    // Split at the first "=" and before decoding: "a=b=c" gives "a" and "b=c", an encoded "%3D"
    // never splits, and "a" alone gets an empty value.
    const std::size_t equals = std::min(pair.find('='), pair.size());
    std::optional<std::string> name = percent_decode(std::string_view(pair).substr(0, equals));
    std::optional<std::string> value = percent_decode(std::string_view(pair).substr(std::min(equals + 1, pair.size())));
    if (!name || !value) return std::nullopt;
    parameters.push_back({std::move(*name), std::move(*value)});
  }
  return parameters;
}

}  // namespace silk::shell
