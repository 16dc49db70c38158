// The tools a run has started, so that a stop can end them. Each conversion
// holds its own gate with its own lock: tools start side by side (the
// service's JobRegistry starts one at a time under one lock, which a run on
// every core would queue behind), and a stop still never kills a child
// while it is being started or reaped.
#pragma once

#include "conversion/job_registry.hpp"
#include "support/process.hpp"

#include <atomic>
#include <mutex>
#include <set>

namespace silk::convert {

class RunningTools {
 public:
  class Gate final : public conversion::ChildGate {
   public:
    explicit Gate(RunningTools& tools);
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    // A child still held (the conversion ended while its tool ran) is killed and reaped.
    ~Gate() override;

    support::ChildProcess* launch(const std::function<support::SpawnResult()>& spawn,
                                  support::SpawnFailure& failure) override;
    support::ExitInfo reap() override;

   private:
    friend class RunningTools;
    void kill();

    RunningTools& tools_;
    std::mutex mutex_;
    support::ChildProcess child_;
  };

  // Kills every tool running; none starts after (its launch fails with ECANCELED).
  void end_all();

 private:
  std::mutex mutex_;
  std::set<Gate*> gates_;
  std::atomic<bool> ending_ = false;
};

}  // namespace silk::convert
