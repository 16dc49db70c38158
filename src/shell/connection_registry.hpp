// Every open connection and its thread: whether it is idle (waiting for the
// next request) or active (serving one), so that a stop can close the idle
// ones at once and let the active ones finish their request; and, at the
// very end, the threads themselves, which it joins.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace silk::shell {

class ConnectionRegistry {
 public:
  using Id = std::uint64_t;
  // Ends the blocked reads and writes of a connection (shuts its socket down).
  using Interrupt = std::function<void()>;

  ConnectionRegistry() = default;
  ConnectionRegistry(const ConnectionRegistry&) = delete;
  ConnectionRegistry& operator=(const ConnectionRegistry&) = delete;
  // Waits for the threads still running: end them first (close, interrupt_all).
  ~ConnectionRegistry() { join_all(); }

  // Keeps `gauge` at the number of connections registered (call before the first).
  void count_in(std::atomic<std::int64_t>& gauge) { open_gauge_ = &gauge; }

  // Registers a new connection; nothing once the registry is closing.
  std::optional<Id> add(Interrupt interrupt);
  // Registers a new connection and runs `serve(id)` on a thread of its own,
  // which leaves the registry when `serve` returns and before `serve` itself
  // (and whatever it owns, such as the socket) is destroyed. Nothing once
  // closing. Throws std::system_error when no thread can be started.
  template <class Serve>
  std::optional<Id> start(Interrupt interrupt, Serve serve);
  void remove(Id id);

  // A request has begun. False once closing: the connection must end.
  bool mark_active(Id id);
  // The request is done. False once closing: the connection must end.
  bool mark_idle(Id id);

  // Waits until fewer than `cap` connections are open. While there are
  // `cap`, the one idle for longest is closed (as nginx reuses keep-alive
  // connections when it has none free), so only connections in a request
  // make a newcomer wait. False once closing.
  bool wait_for_room(std::size_t cap);

  // Refuses new connections and interrupts the idle ones.
  void close();
  // Interrupts every connection still open, idle or active.
  void interrupt_all();
  // Waits until every connection has ended or the deadline has passed.
  // True when none is left.
  bool wait_until_empty(std::chrono::steady_clock::time_point deadline);
  // Waits for every connection thread to end. Call after close().
  void join_all();
  std::size_t size() const;

 private:
  struct Entry {
    Interrupt interrupt;
    bool active = false;
    std::jthread thread;
    std::chrono::steady_clock::time_point idle_since{};
    bool reclaimed = false;  // interrupted to make room
  };
  void reclaim_longest_idle();
  void join_finished();
  void opened() {
    if (open_gauge_ != nullptr) open_gauge_->fetch_add(1, std::memory_order_relaxed);
  }

  mutable std::mutex mutex_;
  std::condition_variable emptied_;
  std::condition_variable left_;
  std::map<Id, Entry> connections_;
  // Threads of connections that have left: ended, or about to.
  std::vector<std::jthread> finished_;
  Id next_id_ = 0;
  bool closing_ = false;
  std::atomic<std::int64_t>* open_gauge_ = nullptr;
};

template <class Serve>
std::optional<ConnectionRegistry::Id> ConnectionRegistry::start(Interrupt interrupt, Serve serve) {
  join_finished();
  std::lock_guard lock(mutex_);
  if (closing_) return std::nullopt;
  const Id id = next_id_++;
  Entry& entry = connections_[id];
  entry.interrupt = std::move(interrupt);
  entry.idle_since = std::chrono::steady_clock::now();
  opened();
  try {
    entry.thread = std::jthread([this, id, serve = std::move(serve)]() mutable {
      serve(id);
      remove(id);
    });
  } catch (...) {
    connections_.erase(id);
    if (open_gauge_ != nullptr) open_gauge_->fetch_sub(1, std::memory_order_relaxed);
    throw;
  }
  return id;
}

}  // namespace silk::shell
