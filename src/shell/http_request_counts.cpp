/*
 * Turns a path and a status code into two positions in a table of counters and adds one there. The
 * constructor fixes both axes, so counting only has to work out indexes.
 */
#include "shell/http_request_counts.hpp"

#include <algorithm>

namespace silk::shell {
namespace {

constexpr int lowest_status = 100;
constexpr int highest_status = 599;

bool counted_status(int status) { return status >= lowest_status && status <= highest_status; }

// Must match the order of status_values(): 404 is at 304. Check counted_status() first, as a
// status below 100 would wrap to a huge index.
std::size_t status_position(int status) { return static_cast<std::size_t>(status - lowest_status); }

std::vector<std::string> route_values(std::vector<std::string> routes) {
  // Stays last, because other_ is taken as the size less one.
  routes.emplace_back("other");
  return routes;
}

std::vector<std::string> status_values() {
  std::vector<std::string> codes;
  for (int status = lowest_status; status <= highest_status; ++status) codes.push_back(std::to_string(status));
  return codes;
}

}  // namespace

HttpRequestCounts::HttpRequestCounts(MetricRegistry& registry, std::vector<std::string> routes)
    : children_(registry.counter("silkbridge_http_requests_total",
                                 "HTTP requests answered on the service port, by route and status code.",
                                 {"route", "code"}),
                {route_values(std::move(routes)), status_values()}),
      other_(children_.values(0).size() - 1) {}

std::size_t HttpRequestCounts::route_position(std::string_view path) const {
  // Any position beyond the named routes is clamped to "other", which is 2 when two routes are
  // given.
  return std::min(children_.position(0, path), other_);
}

void HttpRequestCounts::count(std::string_view path, int status) {
  if (!counted_status(status)) return;
  children_.at(route_position(path), status_position(status)).add();
}

}  // namespace silk::shell
