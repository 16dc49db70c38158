// Knows every open connection and whether it is idle (waiting for the next
// request) or active (serving one), so that a stop can close the idle ones at
// once and let the active ones finish their request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace silk::shell {

class ConnectionRegistry {
 public:
  using Id = std::uint64_t;
  // Ends the waiting read of an idle connection (shuts its socket down).
  using Interrupt = std::function<void()>;

  // Registers a new connection; nothing once the registry is closing.
  std::optional<Id> add(Interrupt interrupt);
  void remove(Id id);

  // A request has begun. False once closing: the connection must end.
  bool mark_active(Id id);
  // The request is done. False once closing: the connection must end.
  bool mark_idle(Id id);

  // Refuses new connections and interrupts the idle ones.
  void close();
  // Waits until every connection has ended or the deadline has passed.
  // True when none is left.
  bool wait_until_empty(std::chrono::steady_clock::time_point deadline);
  std::size_t size() const;

 private:
  struct Entry {
    Interrupt interrupt;
    bool active = false;
  };
  mutable std::mutex mutex_;
  std::condition_variable emptied_;
  std::map<Id, Entry> connections_;
  Id next_id_ = 0;
  bool closing_ = false;
};

}  // namespace silk::shell
