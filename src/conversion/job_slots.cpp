#include "conversion/job_slots.hpp"

#include <chrono>

namespace silk::conversion {

namespace {

// How often a waiting job looks whether its client is still there.
constexpr std::chrono::milliseconds client_check{50};

}  // namespace

void JobSlots::take(const ClientGone& gone) {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  gauges_.jobs_waiting.fetch_add(1);
  while (!changed_.wait_for(lock, client_check, [&] { return may_start(ticket); })) {
    if (!gone) continue;
    lock.unlock();
    const bool left = gone();
    lock.lock();
    if (left && !may_start(ticket)) {
      gauges_.jobs_waiting.fetch_sub(1);
      leave(ticket);
      throw JobAbandoned();
    }
  }
  gauges_.jobs_waiting.fetch_sub(1);
  if (ended_) throw JobsEnded();
  ++serving_;
  while (left_.erase(serving_) != 0) ++serving_;
  ++running_;
  gauges_.jobs_running.fetch_add(1);
  // The next ticket may fit as well.
  changed_.notify_all();
}

// The ticket of a job that left is skipped when its turn comes.
void JobSlots::leave(std::uint64_t ticket) {
  if (ticket != serving_) {
    left_.insert(ticket);
    return;
  }
  ++serving_;
  while (left_.erase(serving_) != 0) ++serving_;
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
