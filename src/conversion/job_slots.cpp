#include "conversion/job_slots.hpp"

namespace silk::conversion {

void JobSlots::take() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  gauges_.jobs_waiting.fetch_add(1);
  changed_.wait(lock, [&] { return ended_ || (ticket == serving_ && (count_ == 0 || running_ < count_)); });
  gauges_.jobs_waiting.fetch_sub(1);
  if (ended_) throw JobsEnded();
  ++serving_;
  ++running_;
  gauges_.jobs_running.fetch_add(1);
  // The next ticket may fit as well.
  changed_.notify_all();
}

void JobSlots::give_back() {
  {
    std::lock_guard lock(mutex_);
    --running_;
    gauges_.jobs_running.fetch_sub(1);
  }
  changed_.notify_all();
}

void JobSlots::end() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

}  // namespace silk::conversion
