/*
 * Callers set a flag and wake one worker thread, which trims the heap outside the lock and then
 * sits out the pause.
 */
#include "support/freed_memory_return.hpp"

#include <malloc.h>

namespace silk::support {

FreedMemoryReturn::FreedMemoryReturn(std::chrono::milliseconds pause)
    : pause_(pause), thread_([this](std::stop_token stop) { run(stop); }) {}

FreedMemoryReturn::~FreedMemoryReturn() {
  thread_.request_stop();
  thread_.join();
}

void FreedMemoryReturn::soon() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  asked_.notify_one();
}

void FreedMemoryReturn::run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!asked_.wait(lock, stop, [this] { return pending_; })) return;
    // Cleared before the trim, so an ask made during it brings another.
    pending_ = false;
    lock.unlock();
    ::malloc_trim(0);
    lock.lock();
    // Asks that come meanwhile are served by one trim after the pause.
    asked_.wait_for(lock, stop, pause_, [] { return false; });
    // With an ask pending, the wait above returns true even after a stop, and would trim again.
    if (stop.stop_requested()) return;
  }
}

}  // namespace silk::support
