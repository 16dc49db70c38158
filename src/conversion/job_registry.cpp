/*
 * One mutex guards the names in use, the generator, the child table and the ending flag. acquire
 * marks a name, launch and reap work on that name's entry in the child table, and release empties
 * the entry before it frees the name. end_running_jobs holds the mutex throughout, so no job can
 * launch, reap or release until it returns.
 */
#include "conversion/job_registry.hpp"

#include <cerrno>

namespace silk::conversion {

JobRegistry::JobRegistry(const support::Clock& clock) : clock_(clock) {}

int JobRegistry::draw_locked() {
  std::uniform_int_distribution<int> names(0, job_name_count - 1);
  return names(generator_);
}

int JobRegistry::acquire() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return !in_use_.all(); });
  generator_.seed(static_cast<std::uint64_t>(clock_.wall_nanoseconds()));
  // The wait above left at least one name free and the lock keeps it so, which lets the redrawing
  // end.
  int name = draw_locked();
  while (in_use_.test(static_cast<std::size_t>(name))) name = draw_locked();
  in_use_.set(static_cast<std::size_t>(name));
  return name;
}

void JobRegistry::release(int name) {
  {
    std::lock_guard lock(mutex_);
    end_child_locked(name);
    in_use_.reset(static_cast<std::size_t>(name));
  }
  freed_.notify_one();
}

void JobRegistry::end_child_locked(int name) { children_[name] = {}; }

void JobRegistry::Lease::end_child() {
  std::lock_guard lock(registry_.mutex_);
  registry_.end_child_locked(name_);
}

support::ChildProcess* JobRegistry::Lease::launch(const std::function<support::SpawnResult()>& spawn,
                                                  support::SpawnFailure& failure) {
  std::lock_guard lock(registry_.mutex_);
  if (registry_.ending_) {
    failure = {ECANCELED, false};
    return nullptr;
  }
  // Spawned under the lock: a stop either finds this child in the table or has already set
  // ending_, so none slips past it.
  support::SpawnResult started = spawn();
  if (!started.child) {
    failure = started.failure;
    return nullptr;
  }
  support::ChildProcess& held = registry_.children_[name_];
  held = std::move(started.child);
  return &held;
}

support::ExitInfo JobRegistry::Lease::reap() {
  // Under the lock, so that a stop never kills it while it is reaped.
  std::lock_guard lock(registry_.mutex_);
  return registry_.children_[name_].reap();
}

void JobRegistry::end_running_jobs(const std::function<void(int)>& remove_files) {
  std::lock_guard lock(mutex_);
  ending_ = true;
  for (int name = 0; name < job_name_count; ++name) {
    if (!in_use_.test(static_cast<std::size_t>(name))) continue;
    const support::ChildProcess& child = children_[name];
    child.kill();
    // Its own job thread reaps it.
    child.wait_until_exited();
    // Called once the child is dead and can write no more. The mutex is still held, so the
    // callback must not call back into the registry.
    remove_files(name);
  }
}

std::size_t JobRegistry::names_in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_.count();
}

}  // namespace silk::conversion
