// Requests answered, by route and status code: silkbridge_http_requests_total.
// A fixed table of atomics, so that counting a request takes no lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace silk::shell {

class HttpRequestCounts {
 public:
  // The routes named in the label; every other path counts as "other".
  static constexpr std::array<std::string_view, 3> routes = {"/silkto", "/tosilk", "other"};

  void count(std::string_view path, int status);
  std::uint64_t value(std::string_view route, int status) const;
  // The counter family's exposition; only the pairs seen so far.
  void write(std::string& out) const;

 private:
  static constexpr int lowest_status = 100;
  static constexpr int statuses = 500;  // 100 to 599
  static std::size_t route_index(std::string_view path);

  std::array<std::array<std::atomic<std::uint64_t>, statuses>, routes.size()> counts_{};
};

}  // namespace silk::shell
