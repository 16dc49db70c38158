// The memory budget for request bodies: the bytes that the requests being
// read and served may hold at once (the body, its decoded upload, its reply
// text) stay under the budget. A request takes its charge before its body is
// read; one that does not fit waits, in arrival order, while the body stays
// in the socket (TCP backpressure, not a refusal). A charge larger than the
// whole budget is taken once nothing else is held: such a body is served
// alone. A budget of 0 bytes bounds nothing but still counts.
#pragma once

#include "shell/load_gauges.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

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

  // What one request holds; given back when it is destroyed.
  class Charge {
   public:
    Charge(Charge&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.budget_ = nullptr; }
    Charge& operator=(Charge&&) = delete;
    ~Charge();
    // Gives back what a body turned out not to need (a chunked body, charged
    // as the largest before its size was known).
    void shrink_to(std::size_t bytes);
    std::size_t bytes() const { return bytes_; }

   private:
    friend class BodyBudget;
    Charge(BodyBudget& budget, std::size_t bytes) : budget_(&budget), bytes_(bytes) {}
    BodyBudget* budget_;
    std::size_t bytes_;
  };

  // Waits until `bytes` fit (after every request that asked earlier), then
  // holds them. Nothing once the budget was closed.
  std::optional<Charge> take(std::size_t bytes);
  // Turns away every request waiting now and every later one.
  void close();

 private:
  void give_back(std::size_t bytes);
  bool fits(std::size_t bytes) const { return budget_ == 0 || held_ == 0 || held_ + bytes <= budget_; }

  const std::size_t budget_;
  LoadGauges& gauges_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
  std::size_t held_ = 0;
  bool closed_ = false;
};

}  // namespace silk::shell
