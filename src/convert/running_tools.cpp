/*
 * Keeps a set of live gates, each owning at most one child process, so that a stop can kill
 * whatever is running. Where both locks are held, the registry's is taken before the gate's;
 * launch must therefore not take the registry's, and reads the atomic flag instead. A stop only
 * kills: the reaping stays with the gate's user or its destructor.
 */
#include "convert/running_tools.hpp"

#include <cerrno>

namespace silk::convert {

RunningTools::Gate::Gate(RunningTools& tools) : tools_(tools) {
  const std::lock_guard lock(tools_.mutex_);
  tools_.gates_.insert(this);
}

RunningTools::Gate::~Gate() {
  {
    // Leaving the set first waits out a stop in progress and keeps a later one from reaching a
    // dying gate.
    const std::lock_guard lock(tools_.mutex_);
    tools_.gates_.erase(this);
  }
  const std::lock_guard lock(mutex_);
  if (child_) {
    child_.kill();
    child_.reap();
  }
}

support::ChildProcess* RunningTools::Gate::launch(const std::function<support::SpawnResult()>& spawn,
                                                  support::SpawnFailure& failure) {
  const std::lock_guard lock(mutex_);
  // Checked under the gate's lock: a stop that comes after waits for this
  // start to end, then kills what it started.
  if (tools_.ending_) {
    failure = {ECANCELED, false};
    return nullptr;
  }
  support::SpawnResult started = spawn();
  if (!started.child) {
    failure = started.failure;
    return nullptr;
  }
  child_ = std::move(started.child);
  return &child_;
}

support::ExitInfo RunningTools::Gate::reap() {
  const std::lock_guard lock(mutex_);
  return child_.reap();
}

void RunningTools::Gate::kill() {
  const std::lock_guard lock(mutex_);
  if (child_) child_.kill();
}

void RunningTools::end_all() {
  const std::lock_guard lock(mutex_);
  ending_ = true;
  for (Gate* gate : gates_) gate->kill();
}

}  // namespace silk::convert
