// Requests answered, by route and status code: silkbridge_http_requests_total.
// A counter family like any other; the children of the routes it is given
// (every other path counts as "other") and of the codes 100 to 599 are
// looked up once and then counted without a lock.
#pragma once

#include "shell/metrics.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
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
  std::uint64_t value(std::string_view route, int status) const;

 private:
  static constexpr int lowest_status = 100;
  static constexpr int statuses = 500;  // 100 to 599
  std::size_t route_index(std::string_view path) const;
  std::atomic<Counter*>& child_slot(std::size_t route, int status) const;
  // Out of the counting path, which stays small.
  [[gnu::noinline]] Counter& first_count(std::size_t route, int status);

  CounterFamily& family_;
  std::vector<std::string> routes_;  // then "other"
  std::unique_ptr<std::atomic<Counter*>[]> children_;
};

}  // namespace silk::shell
