// The service's readings of time, behind one seam: wall-clock nanoseconds
// since the Unix epoch, monotonic nanoseconds, and the local time broken
// down. Code that reads the time to keep or show it (log stamps, the Date
// header, durations counted in metrics, the seed of job names) takes a
// `const Clock&` (the system's by default), so that tests can set each
// reading. Waits bounded by a deadline (poll and condition variable time-outs:
// tool time limits, socket time-outs, the stop's grace) read
// std::chrono::steady_clock themselves: the kernel keeps their time, and a
// clock set by hand could not move it.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>

namespace silk::support {

class Clock {
 public:
  virtual ~Clock() = default;
  // Nanoseconds since the Unix epoch; may step when the system time is set.
  virtual std::int64_t wall_nanoseconds() const = 0;
  // Nanoseconds on a clock that never steps back; only differences mean anything.
  virtual std::int64_t monotonic_nanoseconds() const = 0;
  // The local time now, broken down.
  virtual std::tm local_time() const = 0;
};

// The system's clocks; lives as long as the process.
const Clock& system_clock();

// A clock that reads what it was last set to: epoch 0, monotonic 0 and a
// zeroed local time until set. Safe to read from many threads.
class ManualClock : public Clock {
 public:
  std::int64_t wall_nanoseconds() const override { return wall_; }
  std::int64_t monotonic_nanoseconds() const override { return monotonic_; }
  std::tm local_time() const override {
    std::lock_guard lock(mutex_);
    return local_;
  }

  void set_wall_nanoseconds(std::int64_t reading) { wall_ = reading; }
  void set_monotonic_nanoseconds(std::int64_t reading) { monotonic_ = reading; }
  void set_local_time(const std::tm& reading) {
    std::lock_guard lock(mutex_);
    local_ = reading;
  }

 private:
  std::atomic<std::int64_t> wall_{0};
  std::atomic<std::int64_t> monotonic_{0};
  mutable std::mutex mutex_;
  std::tm local_{};
};

}  // namespace silk::support
