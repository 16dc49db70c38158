// The tool processes running, so that a stop can end them. Each job (or
// each conversion of silkbridge-convert) holds its own gate with its own
// lock: tools start side by side, and a stop still never kills a child
// while it is being started or reaped.
#pragma once

#include "support/process.hpp"

#include <atomic>
#include <functional>
#include <mutex>
#include <set>

namespace silk::conversion {

// Where a tool run starts its child process and gives it up. The gate
// holds the child from its start to its reaping, so that a stop, or the
// job's end, can kill it meanwhile.
class ChildGate {
 public:
  virtual ~ChildGate() = default;
  // Starts a child through `spawn` unless a stop has come (then nothing
  // starts, and the failure is ECANCELED). The child stays the gate's until
  // `reap`; the caller waits on it through the pointer meanwhile. Null, with
  // `failure` set, when none started.
  virtual support::ChildProcess* launch(const std::function<support::SpawnResult()>& spawn,
                                        support::SpawnFailure& failure) = 0;
  // Reaps the child held, which has exited (the caller waited for that
  // without reaping), and returns how it ended.
  virtual support::ExitInfo reap() = 0;
};

class RunningTools {
 public:
  class Gate final : public ChildGate {
   public:
    // `name` is handed back by `end_all` for this gate.
    explicit Gate(RunningTools& tools, int name = 0);
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    // Leaves the running tools, then ends the child still held (the job
    // ended while its tool ran).
    ~Gate() override;

    support::ChildProcess* launch(const std::function<support::SpawnResult()>& spawn,
                                  support::SpawnFailure& failure) override;
    support::ExitInfo reap() override;
    // Kills and reaps the child still held, if any.
    void end_child();

   private:
    friend class RunningTools;

    RunningTools& tools_;
    const int name_;
    std::mutex mutex_;
    support::ChildProcess child_;
  };

  // Kills every tool running; none starts after. With `after_each`, waits
  // for each killed tool to die (its own thread reaps it), then calls
  // `after_each` with its gate's name, for every gate there is, with a tool
  // or not.
  void end_all(const std::function<void(int name)>& after_each = {});

 private:
  std::mutex mutex_;
  std::set<Gate*> gates_;
  std::atomic<bool> ending_ = false;
};

}  // namespace silk::conversion
