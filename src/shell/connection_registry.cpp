/*
 * Tracks each connection from add or start until remove, with one mutex over the map, the flags
 * and the thread handles. Leaving wakes those waiting for room or for emptiness and parks the
 * thread's handle, which is joined later outside the lock. To stop, call close, then interrupt_all
 * for connections that linger, then join_all.
 */
#include "shell/connection_registry.hpp"

namespace silk::shell {

std::optional<ConnectionRegistry::Id> ConnectionRegistry::add(Interrupt interrupt) {
  std::lock_guard lock(mutex_);
  if (closing_) return std::nullopt;
  const Id id = next_id_++;
  // A newcomer counts as idle until its first mark_active, so it can be closed to make room.
  connections_.emplace(id, Entry{std::move(interrupt), false, {}, std::chrono::steady_clock::now()});
  opened();
  return id;
}

void ConnectionRegistry::remove(Id id) {
  std::lock_guard lock(mutex_);
  const auto entry = connections_.find(id);
  if (entry == connections_.end()) return;
  // A connection started with a thread is removed on that very thread, which cannot join itself,
  // so the handle outlives the entry.
  if (entry->second.thread.joinable()) finished_.push_back(std::move(entry->second.thread));
  connections_.erase(entry);
  if (open_gauge_ != nullptr) open_gauge_->fetch_sub(1, std::memory_order_relaxed);
  left_.notify_all();
  if (connections_.empty()) emptied_.notify_all();
}

bool ConnectionRegistry::mark_active(Id id) {
  std::lock_guard lock(mutex_);
  if (closing_) return false;
  connections_.at(id).active = true;
  return true;
}

bool ConnectionRegistry::mark_idle(Id id) {
  std::lock_guard lock(mutex_);
  Entry& entry = connections_.at(id);
  entry.active = false;
  entry.idle_since = std::chrono::steady_clock::now();
  // A connection picked for closing may still have begun a request; it ends after that one.
  return !closing_ && !entry.reclaimed;
}

// Called with the mutex held. It is not recursive, so an interrupt must not call back into the
// registry, here or in close and interrupt_all.
void ConnectionRegistry::reclaim_longest_idle() {
  Entry* longest = nullptr;
  for (auto& [id, entry] : connections_) {
    if (entry.active || entry.reclaimed) continue;
    if (longest == nullptr || entry.idle_since < longest->idle_since) longest = &entry;
  }
  if (longest == nullptr) return;
  longest->reclaimed = true;
  longest->interrupt();
}

// True reserves no place: the lock is released on return, so two callers could both take the last
// one.
bool ConnectionRegistry::wait_for_room(std::size_t cap) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (closing_) return false;
    if (connections_.size() < cap) return true;
    std::size_t reclaimed = 0;
    for (const auto& [id, entry] : connections_) reclaimed += entry.reclaimed ? 1 : 0;
    // Each closed connection leaves soon; close one more only when none is
    // on its way out already.
    if (reclaimed == 0) reclaim_longest_idle();
    left_.wait(lock);
  }
}

void ConnectionRegistry::close() {
  std::lock_guard lock(mutex_);
  closing_ = true;
  left_.notify_all();
  for (auto& [id, entry] : connections_) {
    if (!entry.active) entry.interrupt();
  }
}

void ConnectionRegistry::interrupt_all() {
  std::lock_guard lock(mutex_);
  for (auto& [id, entry] : connections_) entry.interrupt();
}

bool ConnectionRegistry::wait_until_empty(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // Empty means that every connection has called remove; its thread may still be finishing, which
  // join_all waits for.
  return emptied_.wait_until(lock, deadline, [this] { return connections_.empty(); });
}

void ConnectionRegistry::join_finished() {
  std::vector<std::jthread> finished;
  {
    std::lock_guard lock(mutex_);
    finished.swap(finished_);
  }
  // Joined here, outside the lock: each has left the registry and only
  // destroys what it owned.
}

void ConnectionRegistry::join_all() {
  std::vector<std::jthread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(finished_);
    for (auto& [id, entry] : connections_) {
      // The entry stays for its thread to remove, which then finds no joinable handle to park.
      if (entry.thread.joinable()) threads.push_back(std::move(entry.thread));
    }
  }
  // Joined outside the lock, which each thread takes to leave the registry.
  threads.clear();
}

std::size_t ConnectionRegistry::size() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

}  // namespace silk::shell
