#include "shell/body_rate_meter.hpp"

#include <algorithm>

namespace silk::shell {

BodyRateMeter::BodyRateMeter(BodyRate rate, Clock::time_point start)
    : rate_(rate), start_(start), slot_length_(std::max<Clock::duration>(rate.window / slot_count, Clock::duration(1))) {
  slots_.fill(-1);
}

BodyRateMeter::Ticks BodyRateMeter::slot_of(Clock::time_point now) const {
  const Clock::duration reading = (paused_ ? paused_at_ : now) - start_ - paused_for_;
  return std::max<Ticks>(0, reading / slot_length_);
}

BodyRateMeter::Clock::time_point BodyRateMeter::time_of(Ticks slot) const {
  return start_ + paused_for_ + slot * slot_length_;
}

void BodyRateMeter::record(std::size_t bytes, Clock::time_point now) {
  const Ticks slot = slot_of(now);
  const std::size_t at = static_cast<std::size_t>(slot) % bytes_.size();
  if (slots_[at] != slot) {
    slots_[at] = slot;
    bytes_[at] = 0;
  }
  bytes_[at] += bytes;
  last_slot_ = std::max(last_slot_, slot);
}

void BodyRateMeter::pause(Clock::time_point now) {
  if (paused_) return;
  paused_ = true;
  paused_at_ = now;
}

void BodyRateMeter::resume(Clock::time_point now) {
  if (!paused_) return;
  paused_ = false;
  paused_for_ += now - paused_at_;
}

// The window ending in `slot` holds that slot and the `slot_count` before it:
// from one window to a slot more of reading time.
std::uint64_t BodyRateMeter::bytes_in_window(Ticks slot) const {
  std::uint64_t sum = 0;
  for (Ticks s = std::max<Ticks>(0, slot - static_cast<Ticks>(slot_count)); s <= slot; ++s) {
    const std::size_t at = static_cast<std::size_t>(s) % bytes_.size();
    if (slots_[at] == s) sum += bytes_[at];
  }
  return sum;
}

BodyRateMeter::Clock::time_point BodyRateMeter::deadline() const {
  if (rate_.bytes_per_second == 0) return Clock::time_point::max();
  const auto window_ms = static_cast<std::uint64_t>(rate_.window.count());
  const std::uint64_t least = std::max<std::uint64_t>(1, rate_.bytes_per_second * window_ms / 1000);
  const Ticks grace_end = (rate_.grace + slot_length_ - Clock::duration(1)) / slot_length_;
  // With no further byte the window only loses bytes: the first slot, from
  // the end of the grace and the last byte on, whose window is short.
  for (Ticks slot = std::max(grace_end, last_slot_);; ++slot) {
    if (bytes_in_window(slot) < least) return time_of(slot);
  }
}

}  // namespace silk::shell
