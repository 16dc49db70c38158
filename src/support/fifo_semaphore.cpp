/*
 * Waiters draw tickets and sleep on one condition variable until their ticket is served and their
 * units fit, or until the semaphore closes. A new hold counts as growing until it is settled or
 * released. The counters and ticket sets change under one mutex, and wake-ups go to all sleepers,
 * since they wait for different conditions.
 */
#include "support/fifo_semaphore.hpp"

namespace silk::support {

std::variant<FifoSemaphore::Hold, FifoSemaphore::Refusal> FifoSemaphore::acquire(std::size_t units,
                                                                                 const GivenUp& given_up) {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  move(gauges_.waiting, 1);
  const auto turn = [&] { return closed_ || (ticket == serving_ && fits(units)); };
  const bool waited = wait_for_turn(lock, turn, given_up);
  move(gauges_.waiting, -1);
  if (!waited) {
    leave(ticket);
    return Refusal::given_up;
  }
  // The line need not move on here: `closed_` lets every other waiter through.
  if (closed_) return Refusal::closed;
  next_in_line();
  add(units);
  growing_.insert(ticket);
  growing_units_ += units;
  // The next waiter may fit as well.
  changed_.notify_all();
  return Hold(*this, ticket, units);
}

bool FifoSemaphore::wait_for_turn(std::unique_lock<std::mutex>& lock, const std::function<bool()>& turn,
                                  const GivenUp& given_up) {
  if (!given_up) {
    changed_.wait(lock, turn);
    return true;
  }
  while (!changed_.wait_for(lock, give_up_check, turn)) {
    lock.unlock();
    const bool gone = given_up();
    lock.lock();
    // The turn may have come while the lock was open; it then wins over giving up.
    if (gone && !turn()) return false;
  }
  return true;
}

void FifoSemaphore::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

// The ticket of a waiter that gave up is skipped when its turn comes.
void FifoSemaphore::leave(std::uint64_t ticket) {
  if (ticket != serving_) {
    left_.insert(ticket);
    return;
  }
  // This waiter was at the front, so the next one must be woken to look again.
  next_in_line();
  changed_.notify_all();
}

void FifoSemaphore::next_in_line() {
  // With 3 served and 4 and 5 gone, this moves to 6, dropping both from `left_`.
  ++serving_;
  while (left_.erase(serving_) != 0) ++serving_;
}

void FifoSemaphore::add(std::size_t units) {
  held_ += units;
  move(gauges_.held, static_cast<std::int64_t>(units));
}

void FifoSemaphore::take_back(std::size_t units) {
  held_ -= units;
  move(gauges_.held, -static_cast<std::int64_t>(units));
}

bool FifoSemaphore::grow(Hold& hold, std::size_t units) {
  std::unique_lock lock(mutex_);
  const std::size_t more = units - hold.units_;
  // Say the capacity is 10 and growing tickets 0 and 1 hold 6 and 4. Ticket 0 may grow to 8,
  // making 12 held, while ticket 1 waits for room.
  changed_.wait(lock, [&] { return closed_ || fits(more) || may_overrun(hold.ticket_); });
  if (closed_) return false;
  add(more);
  if (growing_.contains(hold.ticket_)) growing_units_ += more;
  hold.units_ = units;
  return true;
}

void FifoSemaphore::settle(Hold& hold, std::size_t units) {
  {
    std::lock_guard lock(mutex_);
    // Takes off the whole hold, so it must come before `units_` shrinks below.
    if (growing_.erase(hold.ticket_) != 0) growing_units_ -= hold.units_;
    if (units < hold.units_) {
      take_back(hold.units_ - units);
      hold.units_ = units;
    }
  }
  changed_.notify_all();
}

void FifoSemaphore::release(const Hold& hold) {
  {
    std::lock_guard lock(mutex_);
    if (growing_.erase(hold.ticket_) != 0) growing_units_ -= hold.units_;
    take_back(hold.units_);
  }
  changed_.notify_all();
}

bool FifoSemaphore::Hold::grow_to(std::size_t units) {
  return units <= units_ || semaphore_->grow(*this, units);
}

bool FifoSemaphore::Hold::settle(std::size_t units) {
  // After this the hold has at least `units`, so the semaphore's settle only ever gives back.
  if (!grow_to(units)) return false;
  semaphore_->settle(*this, units);
  return true;
}

void FifoSemaphore::Hold::release() {
  if (semaphore_ == nullptr) return;
  semaphore_->release(*this);
  semaphore_ = nullptr;
  units_ = 0;
}

}  // namespace silk::support
