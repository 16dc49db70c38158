/*
 * Hands out indexes from one shared atomic counter to a fixed set of threads, which are joined
 * when `workers` goes out of scope.
 */
#include "convert/parallel_runner.hpp"

#include <algorithm>
#include <thread>
#include <vector>

namespace silk::convert {

void run_in_parallel(std::size_t count, unsigned jobs, const std::atomic<bool>& stopping,
                     const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next = 0;
  const auto worker = [&] {
    for (std::size_t index = next++; index < count && !stopping; index = next++) work(index);
  };
  // With 3 files and 8 jobs, 3 threads start; 0 jobs or 0 files still give one.
  const std::size_t threads = std::clamp<std::size_t>(jobs, 1, std::max<std::size_t>(count, 1));
  std::vector<std::jthread> workers;
  workers.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) workers.emplace_back(worker);
}

}  // namespace silk::convert
