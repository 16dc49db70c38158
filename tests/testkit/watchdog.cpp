/*
 * Runs a timer thread that either the destructor wakes early or the limit lets expire.
 */
#include "testkit/watchdog.hpp"

#include <gtest/gtest.h>

namespace silk::testing {

Watchdog::Watchdog(std::chrono::milliseconds limit, std::function<void()> on_expiry)
    : on_expiry_(std::move(on_expiry)), thread_([this, limit] { watch(limit); }) {}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void Watchdog::watch(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate catches a finish set before the wait began, and ignores spurious wake-ups.
  if (changed_.wait_for(lock, limit, [this] { return finished_; })) return;
  ADD_FAILURE() << "the test ran out of time; killing the service";
  // Runs with the mutex held, so the destructor waits for it.
  on_expiry_();
}

}  // namespace silk::testing
