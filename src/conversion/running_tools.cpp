#include "conversion/running_tools.hpp"

#include <cerrno>

namespace silk::conversion {

RunningTools::Gate::Gate(RunningTools& tools, int name) : tools_(tools), name_(name) {
  const std::lock_guard lock(tools_.mutex_);
  tools_.gates_.insert(this);
}

RunningTools::Gate::~Gate() {
  {
    const std::lock_guard lock(tools_.mutex_);
    tools_.gates_.erase(this);
  }
  end_child();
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

void RunningTools::Gate::end_child() {
  const std::lock_guard lock(mutex_);
  child_ = {};  // the handle's end kills and reaps
}

void RunningTools::end_all(const std::function<void(int name)>& after_each) {
  const std::lock_guard lock(mutex_);
  ending_ = true;
  for (Gate* gate : gates_) {
    {
      const std::lock_guard gate_lock(gate->mutex_);
      gate->child_.kill();
      if (after_each) gate->child_.wait_until_exited();
    }
    if (after_each) after_each(gate->name_);
  }
}

}  // namespace silk::conversion
