// A request body that the connection keeps on disk past its first part while
// it arrives, so that a body that stalls holds disk rather than the memory
// budget. Once the body is complete its bytes are read back into memory.
#pragma once

#include "shell/body_sink.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace silk::shell {

class SpilledBody : public BodySink {
 public:
  // Appends every byte written so far to `body`; false when they cannot be
  // read back.
  virtual bool read_back(std::string& body) const = 0;
  // The bytes written so far.
  virtual std::uint64_t size() const = 0;
  // False when a body of `bytes` would be refused for its size alone (over
  // the largest body or the whole disk budget), whatever the disk holds.
  virtual bool may_hold(std::uint64_t bytes) const = 0;
};

// Opens the file of one body of `announced` bytes (none: chunked), waiting
// for room on disk until `client_gone`. One that does not want the body
// (no room, no file) leaves the body in memory.
using BodySpill = std::function<std::unique_ptr<SpilledBody>(std::optional<std::uint64_t> announced,
                                                             const std::function<bool()>& client_gone)>;

// The part of a body kept in memory before the rest goes to disk.
inline constexpr std::size_t body_memory_part = 1 << 20;

}  // namespace silk::shell
