// Runs `work(0)` to `work(count - 1)` on `jobs` threads, each taking the
// next index as it becomes free, so that a long file never holds up the
// short ones behind it. Once `stopping` is set no new index is started;
// returns when every started one has ended.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

namespace silk::convert {

void run_in_parallel(std::size_t count, unsigned jobs, const std::atomic<bool>& stopping,
                     const std::function<void(std::size_t)>& work);

}  // namespace silk::convert
