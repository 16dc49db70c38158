// Job names and the child processes of running jobs.
//
// A name is a number from 0 to 99, drawn from a process-wide generator that
// is re-seeded with the wall-clock nanoseconds before each draw. Two jobs in
// flight never share a name: a draw that hits a name in use draws again, and
// when all names are taken the job waits for one. The registry also holds
// each running job's child process, so that a stop can end them.
#pragma once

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

// Where a tool run starts its child process and gives it up. The gate
// holds the child from its start to its reaping, so that a stop, or the
// job's end, can kill it meanwhile.
class ChildGate {
 public:
  virtual ~ChildGate() = default;
  // Starts a child through `spawn` unless the service is ending (then nothing
  // starts, and the failure is ECANCELED). The child stays the gate's until
  // `reap`; the caller waits on it through the pointer meanwhile. Null, with
  // `failure` set, when none started.
  virtual support::ChildProcess* launch(const std::function<support::SpawnResult()>& spawn,
                                        support::SpawnFailure& failure) = 0;
  // Reaps the child held, which has exited (the caller waited for that
  // without reaping), and returns how it ended.
  virtual support::ExitInfo reap() = 0;
};

class JobRegistry {
 public:
  explicit JobRegistry(const support::Clock& clock = support::system_clock());
  explicit JobRegistry(const support::Clock&& clock) = delete;  // it would not outlive the registry

  class Lease final : public ChildGate {
   public:
    Lease(JobRegistry& registry, int name) : registry_(registry), name_(name) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() override { registry_.release(name_); }

    int name() const { return name_; }
    // Kills and reaps the child still running under this name, if any: a
    // job that ends while its tool runs (an exception) leaves no process.
    void end_child();
    support::ChildProcess* launch(const std::function<support::SpawnResult()>& spawn,
                                  support::SpawnFailure& failure) override;
    support::ExitInfo reap() override;

   private:
    JobRegistry& registry_;
    int name_;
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
  void end_child_locked(int name);

  const support::Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::mt19937_64 generator_;
  std::bitset<job_name_count> in_use_;
  support::ChildProcess children_[job_name_count];  // killed and reaped only under the lock
  bool ending_ = false;
};

}  // namespace silk::conversion
