// What the server holds at this moment: the figures an operator watches and
// the queueing logic reads. Each gauge is moved by the part that owns what it
// counts (the body budget, the connection registry); anyone may read them at
// any time without a lock. The application's own gauges (its jobs) are its
// own and registered by it.
#pragma once

#include <atomic>
#include <cstdint>

namespace silk::shell {

struct LoadGauges {
  std::atomic<std::int64_t> body_bytes_held{0};  // request body bytes held in memory
  std::atomic<std::int64_t> connections_open{0};
};

}  // namespace silk::shell
