// Job names and the child processes of running jobs.
//
// A name is a number from 0 to 99, drawn from a process-wide generator that
// is re-seeded with the wall-clock nanoseconds before each draw. Two jobs in
// flight never share a name: a draw that hits a name in use draws again, and
// when all names are taken the job waits for one. Each job's lease is also
// its gate among the running tools, so that a stop can end them.
#pragma once

#include "conversion/running_tools.hpp"
#include "support/clock.hpp"
#include "support/process.hpp"

#include <bitset>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>

namespace silk::conversion {

inline constexpr int job_name_count = 100;

class JobRegistry {
 public:
  explicit JobRegistry(const support::Clock& clock = support::system_clock());
  explicit JobRegistry(const support::Clock&& clock) = delete;  // it would not outlive the registry

  class Lease final : public ChildGate {
   public:
    Lease(JobRegistry& registry, int name) : held_{registry, name}, gate_(registry.tools_, name) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    int name() const { return held_.name; }
    // Kills and reaps the child still running under this name, if any: a
    // job that ends while its tool runs (an exception) leaves no process.
    void end_child() { gate_.end_child(); }
    support::ChildProcess* launch(const std::function<support::SpawnResult()>& spawn,
                                  support::SpawnFailure& failure) override {
      return gate_.launch(spawn, failure);
    }
    support::ExitInfo reap() override { return gate_.reap(); }

   private:
    struct HeldName {
      JobRegistry& registry;
      int name;
      ~HeldName() { registry.release(name); }
    };
    // First, so released last: after the gate has ended its child and left
    // the running tools.
    HeldName held_;
    RunningTools::Gate gate_;
  };

  // Draws a free name and holds it until the lease ends.
  int acquire();
  void release(int name);

  // Ends every running job's child process (after which nothing new starts),
  // waits until each has died, then calls `remove_files` with each running
  // job's name.
  void end_running_jobs(const std::function<void(int)>& remove_files);

  std::size_t names_in_use() const;

 private:
  int draw_locked();

  const support::Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::mt19937_64 generator_;
  std::bitset<job_name_count> in_use_;
  RunningTools tools_;
};

}  // namespace silk::conversion
