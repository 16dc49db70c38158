/*
 * Hands out job names under one mutex and takes them back, waking a waiting job. Ending the
 * running tools is passed on to tools_.
 */
#include "conversion/job_registry.hpp"

namespace silk::conversion {

JobRegistry::JobRegistry(const support::Clock& clock) : clock_(clock) {}

int JobRegistry::draw_locked() {
  std::uniform_int_distribution<int> names(0, job_name_count - 1);
  return names(generator_);
}

int JobRegistry::acquire() {
  std::unique_lock lock(mutex_);
  // The redraw loop below ends only if some name is free, so a full set has to wait here first.
  freed_.wait(lock, [this] { return !in_use_.all(); });
  generator_.seed(static_cast<std::uint64_t>(clock_.wall_nanoseconds()));
  int name = draw_locked();
  while (in_use_.test(static_cast<std::size_t>(name))) name = draw_locked();
  in_use_.set(static_cast<std::size_t>(name));
  return name;
}

void JobRegistry::release(int name) {
  {
    std::lock_guard lock(mutex_);
    in_use_.reset(static_cast<std::size_t>(name));
  }
  // One freed name can serve one waiter.
  freed_.notify_one();
}

void JobRegistry::end_running_jobs(const std::function<void(int)>& remove_files) { tools_.end_all(remove_files); }

std::size_t JobRegistry::names_in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_.count();
}

}  // namespace silk::conversion
