#include "shell/http_request_counts.hpp"

#include "shell/metrics.hpp"

namespace silk::shell {

std::size_t HttpRequestCounts::route_index(std::string_view path) {
  if (path == routes[0]) return 0;
  if (path == routes[1]) return 1;
  return 2;
}

void HttpRequestCounts::count(std::string_view path, int status) {
  if (status < lowest_status || status >= lowest_status + statuses) return;
  counts_[route_index(path)][static_cast<std::size_t>(status - lowest_status)].fetch_add(
      1, std::memory_order_relaxed);
}

std::uint64_t HttpRequestCounts::value(std::string_view route, int status) const {
  if (status < lowest_status || status >= lowest_status + statuses) return 0;
  return counts_[route_index(route)][static_cast<std::size_t>(status - lowest_status)].load(
      std::memory_order_relaxed);
}

void HttpRequestCounts::write(std::string& out) const {
  static const std::string name = "silkbridge_http_requests_total";
  static const std::array<std::string, 2> labels = {"route", "code"};
  exposition::header(out, name, "HTTP requests answered on the service port, by route and status code.",
                     "counter");
  for (std::size_t route = 0; route < routes.size(); ++route) {
    for (int i = 0; i < statuses; ++i) {
      const std::uint64_t n = counts_[route][static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
      if (n == 0) continue;
      const std::array<std::string, 2> values = {std::string(routes[route]),
                                                 std::to_string(lowest_status + i)};
      exposition::line(out, name, labels, values, static_cast<double>(n));
    }
  }
}

}  // namespace silk::shell
