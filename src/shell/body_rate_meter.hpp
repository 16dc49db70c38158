// Whether a request body still arrives at the least rate the server asks
// of it. The rate is measured over a sliding window of recent seconds, not
// averaged since the start: bytes sent fast at first bank no credit for a
// stall later. A grace at the start lets a connection get going, and time
// the server itself spends not reading (a body waiting for room in the
// budget) counts for neither the grace nor the window.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace silk::shell {

struct BodyRate {
  std::uint64_t bytes_per_second = 0;  // 0: no least rate
  std::chrono::milliseconds grace{5000};
  std::chrono::milliseconds window{5000};
};

class BodyRateMeter {
 public:
  using Clock = std::chrono::steady_clock;

  BodyRateMeter(BodyRate rate, Clock::time_point start);

  // `bytes` arrived at `now`.
  void record(std::size_t bytes, Clock::time_point now);
  // The server stops reading (from `now`) and starts again; the time in
  // between does not count.
  void pause(Clock::time_point now);
  void resume(Clock::time_point now);
  // When the body falls below the rate if no further byte arrives; never
  // (Clock::time_point::max()) without a least rate.
  Clock::time_point deadline() const;

 private:
  static constexpr std::size_t slot_count = 10;
  using Ticks = std::int64_t;  // reading time, in slots since the start

  Ticks slot_of(Clock::time_point now) const;
  Clock::time_point time_of(Ticks slot) const;
  std::uint64_t bytes_in_window(Ticks slot) const;

  BodyRate rate_;
  Clock::time_point start_;
  Clock::duration paused_for_{};
  Clock::time_point paused_at_{};
  bool paused_ = false;
  Clock::duration slot_length_;
  // Bytes per slot of reading time, in a ring: slot `s` lives at s % count.
  std::array<std::uint64_t, slot_count + 1> bytes_{};
  std::array<Ticks, slot_count + 1> slots_{};
  Ticks last_slot_ = 0;
};

}  // namespace silk::shell
