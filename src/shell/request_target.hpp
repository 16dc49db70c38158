// The request target of an HTTP request line, split and percent-decoded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace silk::shell {

struct RequestTarget {
  std::string path;        // percent-decoded
  std::string raw_query;   // as sent, without the "?"
  bool has_query = false;  // a "?" was present, even with an empty query
};

// Accepts origin form ("/a/b?q"), absolute form ("http://host/a?q") and "*".
// Returns nothing for a target that cannot be parsed (bad percent escape,
// no path).
std::optional<RequestTarget> parse_request_target(std::string_view target);

}  // namespace silk::shell
