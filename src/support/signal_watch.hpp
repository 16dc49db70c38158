// Stop signals: taken from their default action and delivered to one
// watching thread, which runs the registered stop actions once, on the first
// of them, on a normal thread (never inside a signal handler). Later signals
// are swallowed: the stop is already under way.
#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

#include <signal.h>

namespace silk::support {

// The signals a program stops on, as a set the watcher waits on.
class StopSignals {
 public:
  StopSignals(std::initializer_list<int> signals);

  const sigset_t& set() const { return set_; }
  // One of them, which wakes the watching thread alone when sent to it.
  int first() const { return first_; }

 private:
  sigset_t set_;
  int first_;
};

// Blocks `signals` and ignores SIGPIPE for the whole process. Call first
// thing in main, before any thread exists, so every thread inherits it.
// Children start with signals as a fresh process has them.
void block_stop_signals(const StopSignals& signals);

class SignalWatch {
 public:
  // Called with the number of the signal that stopped the program.
  using Action = std::function<void(int)>;

  explicit SignalWatch(const StopSignals& signals) : signals_(signals) {}
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
  // Ends the watching thread and joins it; no action runs after this.
  ~SignalWatch();

  // Registers a stop action; the first registration starts the watching thread.
  void on_stop(Action action);
  // What the watching thread does on the first signal; public for tests.
  void stop_now(int signal);
  // The signal that stopped the program, or 0.
  int signal() const { return signal_; }

 private:
  void watch();

  const StopSignals signals_;
  std::mutex mutex_;
  std::vector<Action> actions_;
  std::atomic<int> signal_ = 0;
  std::atomic<bool> ending_ = false;
  // Last: started after, and joined before, everything it uses.
  std::jthread thread_;
};

}  // namespace silk::support
