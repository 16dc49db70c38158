// Waits up to 10 s, polling each millisecond, for something another thread
// brings about; false if it never came.
#pragma once

#include <chrono>
#include <thread>

namespace silk::testing {

template <class Condition>
bool eventually(Condition condition) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace silk::testing
