#include "shell/connection_registry.hpp"

namespace silk::shell {

std::optional<ConnectionRegistry::Id> ConnectionRegistry::add(Interrupt interrupt) {
  std::lock_guard lock(mutex_);
  if (closing_) return std::nullopt;
  const Id id = next_id_++;
  connections_.emplace(id, Entry{std::move(interrupt), false});
  return id;
}

void ConnectionRegistry::remove(Id id) {
  std::lock_guard lock(mutex_);
  connections_.erase(id);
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
  connections_.at(id).active = false;
  return !closing_;
}

void ConnectionRegistry::close() {
  std::lock_guard lock(mutex_);
  closing_ = true;
  for (auto& [id, entry] : connections_) {
    if (!entry.active) entry.interrupt();
  }
}

bool ConnectionRegistry::wait_until_empty(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return emptied_.wait_until(lock, deadline, [this] { return connections_.empty(); });
}

std::size_t ConnectionRegistry::size() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

}  // namespace silk::shell
