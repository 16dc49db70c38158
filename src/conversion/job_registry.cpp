#include "conversion/job_registry.hpp"

#include "support/process.hpp"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>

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

void JobRegistry::end_child_locked(int name) {
  if (const pid_t child = children_[name]; child > 0) {
    support::kill_child(child);
    support::reap(child);
    children_[name] = 0;
  }
}

void JobRegistry::Lease::end_child() {
  std::lock_guard lock(registry_.mutex_);
  registry_.end_child_locked(name_);
}

pid_t JobRegistry::Lease::launch(const std::function<pid_t()>& spawn) {
  std::lock_guard lock(registry_.mutex_);
  if (registry_.ending_) return -ECANCELED;
  const pid_t pid = spawn();
  if (pid > 0) registry_.children_[name_] = pid;
  return pid;
}

support::ExitInfo JobRegistry::Lease::reap(pid_t child) {
  // Under the lock, so that a stop never signals a pid that was reaped and
  // may already belong to another process.
  std::lock_guard lock(registry_.mutex_);
  const support::ExitInfo exit = support::reap(child);
  registry_.children_[name_] = 0;
  return exit;
}

void JobRegistry::end_running_jobs(const std::function<void(int)>& remove_files) {
  std::lock_guard lock(mutex_);
  ending_ = true;
  for (int name = 0; name < job_name_count; ++name) {
    if (!in_use_.test(static_cast<std::size_t>(name))) continue;
    if (const pid_t child = children_[name]; child > 0) {
      support::kill_child(child);
      // Its own job thread reaps it.
      support::wait_until_exited(child);
    }
    remove_files(name);
  }
}

std::size_t JobRegistry::names_in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_.count();
}

}  // namespace silk::conversion
