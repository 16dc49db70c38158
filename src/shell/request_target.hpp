// The request target of an HTTP request line, split and percent-decoded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

struct QueryParameter {
  std::string name;
  std::string value;
};

// The query's name=value pairs in order, each percent-decoded with "+" as a
// space; empty pairs skipped. Nothing for a bad percent escape.
std::optional<std::vector<QueryParameter>> parse_query(std::string_view raw_query);

}  // namespace silk::shell
