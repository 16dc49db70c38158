// Ends a hung test: unless the watch ends within its limit, it records a
// failure and runs an action (e.g. kills the service the test waits on).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace silk::testing {

class Watchdog {
 public:
  Watchdog(std::chrono::milliseconds limit, std::function<void()> on_expiry);
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  // Ends the watch.
  ~Watchdog();

 private:
  void watch(std::chrono::milliseconds limit);

  std::function<void()> on_expiry_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace silk::testing
