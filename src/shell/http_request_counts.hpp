// Requests answered, by route and status code: silkbridge_http_requests_total.
// A counter family like any other; its children for the routes it is given
// (every other path counts as "other") and for the codes 100 to 599 are
// bound up front in a ChildTable and then counted without a lock.
#pragma once

#include "shell/metrics.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace silk::shell {

class HttpRequestCounts {
 public:
  // Registers the family in `registry`; `routes` are the paths named in its
  // route label.
  HttpRequestCounts(MetricRegistry& registry, std::vector<std::string> routes);

  void count(std::string_view path, int status);

 private:
  std::size_t route_position(std::string_view path) const;

  ChildTable<Counter, 2> children_;  // by route (then "other") and code
  std::size_t other_;                // the position of "other"
};

}  // namespace silk::shell
