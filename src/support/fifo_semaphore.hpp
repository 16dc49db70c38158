// A weighted semaphore that serves its waiters in the order they arrived: a
// waiter takes its units only once every earlier one has taken its own or
// left the line, so a large waiter is never overtaken by smaller ones that
// would fit. Whoever finds nothing held may take any amount, more than the
// capacity too: a lone demand larger than the whole is served alone rather
// than never. A capacity of 0 bounds nothing but still counts.
//
// What a hold has may grow until it is settled. A growth that does not fit
// waits for room, out of line, except for the oldest hold still growing:
// once only growing holds hold units it grows past the capacity, so that
// growing holds never wait for each other for ever and the capacity is
// overrun by at most that one. After close() every waiter and every later
// one is turned away.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <variant>

namespace silk::support {

class FifoSemaphore {
 public:
  // Moved under the semaphore's lock, so that each is exact whenever it is
  // read; null: not kept.
  struct Gauges {
    std::atomic<std::int64_t>* held;     // units held
    std::atomic<std::int64_t>* waiting;  // waiters in the line
  };

  explicit FifoSemaphore(std::size_t capacity, Gauges gauges = {}) : capacity_(capacity), gauges_(gauges) {}
  FifoSemaphore(const FifoSemaphore&) = delete;
  FifoSemaphore& operator=(const FifoSemaphore&) = delete;

  // Units held from acquire() until release() or destruction.
  class Hold {
   public:
    Hold(Hold&& other) noexcept : semaphore_(other.semaphore_), ticket_(other.ticket_), units_(other.units_) {
      other.semaphore_ = nullptr;
    }
    Hold& operator=(Hold&&) = delete;
    ~Hold() { release(); }
    // Waits until the hold has `units` (see above). False once closed.
    bool grow_to(std::size_t units);
    // Grows or shrinks to `units` and grows no more. False once closed.
    bool settle(std::size_t units);
    // Gives everything back; a second call does nothing.
    void release();
    std::size_t units() const { return units_; }

   private:
    friend class FifoSemaphore;
    Hold(FifoSemaphore& semaphore, std::uint64_t ticket, std::size_t units)
        : semaphore_(&semaphore), ticket_(ticket), units_(units) {}
    FifoSemaphore* semaphore_;
    std::uint64_t ticket_;
    std::size_t units_;
  };

  enum class Refusal { closed, given_up };
  // True once a waiter no longer wants its turn; asked every
  // `give_up_check` while it waits, outside the lock. Empty: never.
  using GivenUp = std::function<bool()>;
  static constexpr std::chrono::milliseconds give_up_check{50};

  // Waits for its turn and for `units` to fit, then holds them.
  std::variant<Hold, Refusal> acquire(std::size_t units, const GivenUp& given_up = {});
  void close();

 private:
  bool fits(std::size_t units) const { return capacity_ == 0 || held_ == 0 || held_ + units <= capacity_; }
  bool may_overrun(std::uint64_t ticket) const {
    return !growing_.empty() && *growing_.begin() == ticket && held_ == growing_units_;
  }
  // Waits until `turn`; false when the waiter gave up first.
  bool wait_for_turn(std::unique_lock<std::mutex>& lock, const std::function<bool()>& turn,
                     const GivenUp& given_up);
  void leave(std::uint64_t ticket);
  void next_in_line();
  void add(std::size_t units);
  void take_back(std::size_t units);
  bool grow(Hold& hold, std::size_t units);
  void settle(Hold& hold, std::size_t units);
  void release(const Hold& hold);
  static void move(std::atomic<std::int64_t>* gauge, std::int64_t by) {
    if (gauge != nullptr) gauge->fetch_add(by);
  }

  const std::size_t capacity_;
  const Gauges gauges_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_ticket_ = 0;  // the ticket the next waiter draws
  std::uint64_t serving_ = 0;      // the oldest ticket not yet served
  std::set<std::uint64_t> left_;   // tickets whose waiters gave up before their turn
  std::size_t held_ = 0;
  std::set<std::uint64_t> growing_;  // the tickets of holds not yet settled
  std::size_t growing_units_ = 0;    // what they hold
  bool closed_ = false;
};

}  // namespace silk::support
