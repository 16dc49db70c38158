/*
 * Counts answers in a flat table of atomic counter pointers, with a row for each route and a
 * column for each status code. A null slot means that the pair has not been counted yet: the first
 * count gets the child from the family and publishes its pointer, and later ones go straight
 * through it. Reading a value uses the same slots but creates nothing.
 */
#include "shell/http_request_counts.hpp"

namespace silk::shell {

HttpRequestCounts::HttpRequestCounts(MetricRegistry& registry, std::vector<std::string> routes)
    : family_(registry.counter("silkbridge_http_requests_total",
                               "HTTP requests answered on the service port, by route and status code.",
                               {"route", "code"})),
      routes_(std::move(routes)) {
  // Must stay the last row, since route_index() falls back to it.
  routes_.emplace_back("other");
  children_ = std::make_unique<std::atomic<Counter*>[]>(routes_.size() * statuses);
}

std::size_t HttpRequestCounts::route_index(std::string_view path) const {
  const std::size_t other = routes_.size() - 1;
  for (std::size_t i = 0; i < other; ++i) {
    if (path == routes_[i]) return i;
  }
  return other;
}

std::atomic<Counter*>& HttpRequestCounts::child_slot(std::size_t route, int status) const {
  // With route 2 and status 404 the slot is 2 * 500 + 304 = 1304.
  return children_[route * statuses + static_cast<std::size_t>(status - lowest_status)];
}

void HttpRequestCounts::count(std::string_view path, int status) {
  // Outside 100 to 599 the index would leave the route's row, so such a status is not counted.
  if (status < lowest_status || status >= lowest_status + statuses) return;
  const std::size_t route = route_index(path);
  Counter* child = child_slot(route, status).load(std::memory_order_acquire);
  if (child == nullptr) [[unlikely]] child = &first_count(route, status);
  child->add();
}

Counter& HttpRequestCounts::first_count(std::size_t route, int status) {
  Counter& child = family_.with({routes_[route], std::to_string(status)});  // the same child for every thread
  // Racing first counts store the same pointer; release pairs with the acquire loads.
  child_slot(route, status).store(&child, std::memory_order_release);
  return child;
}

std::uint64_t HttpRequestCounts::value(std::string_view route, int status) const {
  if (status < lowest_status || status >= lowest_status + statuses) return 0;
  const Counter* child = child_slot(route_index(route), status).load(std::memory_order_acquire);
  return child == nullptr ? 0 : child->value();
}

}  // namespace silk::shell
