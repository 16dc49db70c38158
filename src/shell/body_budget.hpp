// The memory budget for request bodies: the bytes that the requests being
// read and served may hold at once (the body, its decoded upload, its reply
// text) stay under the budget.
//
// A body is charged as it arrives, not by the length its client announces:
// before each read it grows its charge by the room of that read, so a body
// sent a byte at a time holds only what it sent. A growth that does not fit
// waits while the rest of the body stays in the socket (TCP backpressure, not
// a refusal). The oldest body still being read grows even when the budget is
// full, once every byte held belongs to bodies still being read: partial
// charges then cannot wait for each other for ever, and the budget is
// overrun by at most that one body. A budget of 0 bytes bounds nothing but
// still counts.
#pragma once

#include "shell/load_gauges.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>

namespace silk::shell {

// The most a request with a body of `body_bytes` holds at once: the body and
// its decoded upload (3/4 of its size) while the upload is decoded, or the
// upload and one piece of reply text while it is answered.
std::size_t body_charge(std::size_t body_bytes);

class BodyBudget {
 public:
  // Moves `gauges.body_bytes_held`.
  BodyBudget(std::size_t bytes, LoadGauges& gauges) : budget_(bytes), gauges_(gauges) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // What one request holds; given back when it is destroyed. It may grow
  // until it is settled.
  class Charge {
   public:
    Charge(Charge&& other) noexcept : budget_(other.budget_), ticket_(other.ticket_), bytes_(other.bytes_) {
      other.budget_ = nullptr;
    }
    Charge& operator=(Charge&&) = delete;
    ~Charge();
    // Waits until the charge can hold `bytes` (see above). False once the
    // budget was closed.
    bool grow_to(std::size_t bytes);
    // Grows or shrinks to `bytes` and grows no more: the request holds this
    // much until it is answered. False once the budget was closed.
    bool settle(std::size_t bytes);
    std::size_t bytes() const { return bytes_; }

   private:
    friend class BodyBudget;
    Charge(BodyBudget& budget, std::uint64_t ticket, std::size_t bytes)
        : budget_(&budget), ticket_(ticket), bytes_(bytes) {}
    BodyBudget* budget_;
    std::uint64_t ticket_;
    std::size_t bytes_;
  };

  // Waits until `bytes` fit (after every request that asked earlier), then
  // holds them. Nothing once the budget was closed.
  std::optional<Charge> take(std::size_t bytes);
  // Turns away every request waiting now and every later one.
  void close();

 private:
  bool grow(Charge& charge, std::size_t bytes);
  void stop_growing(const Charge& charge);
  void release(const Charge& charge);
  void give_back(std::size_t bytes);
  bool fits(std::size_t bytes) const { return budget_ == 0 || held_ == 0 || held_ + bytes <= budget_; }
  bool may_overrun(std::uint64_t ticket) const {
    return !growing_.empty() && *growing_.begin() == ticket && held_ == growing_bytes_;
  }

  const std::size_t budget_;
  LoadGauges& gauges_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
  std::size_t held_ = 0;
  std::set<std::uint64_t> growing_;  // the tickets of charges not yet settled
  std::size_t growing_bytes_ = 0;    // what they hold
  bool closed_ = false;
};

}  // namespace silk::shell
