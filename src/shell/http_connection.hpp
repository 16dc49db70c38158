// One HTTP/1.x connection: read a request, route it, answer, and go on while
// the connection stays persistent. A clean end of stream is not an error.
#pragma once

#include "shell/body_budget.hpp"
#include "shell/body_rate_meter.hpp"
#include "shell/byte_stream.hpp"
#include "shell/connection_registry.hpp"
#include "shell/console_log.hpp"
#include "shell/router.hpp"
#include "shell/spilled_body.hpp"

#include <cstddef>
#include <string>

namespace silk::shell {

// What one request may make its connection hold: its header (request line
// through the empty line, and a chunked body's trailer, in at most
// field_limit(header_bytes) fields) and its body (0: the listener takes
// none, and a request with one is refused unread).
struct ConnectionLimits {
  std::size_t header_bytes = 1 << 20;
  std::size_t body_bytes = 64 << 20;
  // The least rate a body must keep once its grace is over; none by default.
  BodyRate body_rate{};
};

struct ConnectionServices {
  const Router& router;
  ConsoleLog& log;
  ConnectionRegistry& registry;
  ConnectionLimits limits;
  // Where a request takes the memory for its body before reading it; none:
  // bodies are read at once.
  BodyBudget* budget = nullptr;
  // Where a body past its in-memory part waits on disk until it is
  // complete; none: bodies are read into memory whole.
  const BodySpill* spill = nullptr;
};

void serve_connection(ByteStream& stream, const std::string& peer, ConnectionRegistry::Id id,
                      const ConnectionServices& services);

}  // namespace silk::shell
