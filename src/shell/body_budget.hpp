// The memory budget for request bodies: the bytes that the requests being
// read and served may hold at once (the body, and what the routes make of
// it until it is answered, as they say) stay under the budget.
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
#include "support/fifo_semaphore.hpp"

#include <cstddef>
#include <functional>
#include <optional>

namespace silk::shell {

// What a request with a body of `body_bytes` holds at its most until it is
// answered: the routes know (the body, what they decode from it, their reply
// text); without them, the body alone.
using HeldForBody = std::function<std::size_t(std::size_t body_bytes)>;

class BodyBudget {
 public:
  // Moves `gauges.body_bytes_held`.
  BodyBudget(std::size_t bytes, LoadGauges& gauges, HeldForBody held_for_body = {})
      : semaphore_(bytes, {.held = &gauges.body_bytes_held, .waiting = nullptr}),
        held_for_body_(std::move(held_for_body)) {}

  // What one request holds; given back when it is destroyed. It may grow
  // (grow_to: waits until it can hold that much, see above) until it is
  // settled (settle: the request holds this much until it is answered);
  // either is false once the budget was closed.
  using Charge = support::FifoSemaphore::Hold;

  // Waits until `bytes` fit (after every request that asked earlier), then
  // holds them. Nothing once the budget was closed.
  std::optional<Charge> take(std::size_t bytes);
  // Turns away every request waiting now and every later one.
  void close() { semaphore_.close(); }
  // What a request settles its charge at once its body is read.
  std::size_t held_for_body(std::size_t body_bytes) const {
    return held_for_body_ ? held_for_body_(body_bytes) : body_bytes;
  }

 private:
  support::FifoSemaphore semaphore_;
  const HeldForBody held_for_body_;
};

}  // namespace silk::shell
