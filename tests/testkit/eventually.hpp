// Waits that end: by default up to 10 s, polling each millisecond, for
// something another thread or process brings about, and for a future to be
// ready. A test that waits
// fails in seconds when what it waits for never comes, rather than hanging
// until the runner's limit.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string_view>
#include <thread>

namespace silk::testing {

using namespace std::chrono_literals;
inline constexpr std::chrono::seconds wait_limit = 10s;

// Whether `condition` holds within `limit`, asked every `pause`.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = wait_limit,
                std::chrono::milliseconds pause = 1ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(pause);
  }
  return true;
}

// Whether `future` is ready within the limit; get() it only then.
template <class Future>
bool ready_within(const Future& future, std::chrono::milliseconds limit = wait_limit) {
  return future.wait_for(limit) == std::future_status::ready;
}

// For a thread the test cannot abandon (its future's end would wait for it):
// when it does not finish within the limit the test fails, and the process
// ends at once instead of hanging in that wait.
template <class Future>
void finish_or_end_the_run(const Future& future, std::string_view what) {
  if (ready_within(future)) return;
  ADD_FAILURE() << what << " did not finish within " << wait_limit.count() << " s; ending the test run";
  std::fflush(stdout);
  std::_Exit(1);
}

}  // namespace silk::testing
