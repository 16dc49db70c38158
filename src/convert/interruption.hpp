// Ctrl+C, SIGTERM and SIGHUP during a run: taken from their default action
// and handed to one watching thread, which calls the action once, with the
// signal's number, on a normal thread (never inside a signal handler).
// Later signals are swallowed: the stop is already under way.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace silk::convert {

// Blocks the stop signals and ignores SIGPIPE for the whole process: call
// first thing in main, before any thread exists, so every thread inherits
// it. Children start with signals as a fresh process has them.
void block_stop_signals();

class Interruption {
 public:
  explicit Interruption(std::function<void(int)> on_signal);
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;
  // Ends the watching thread; the action does not run after this.
  ~Interruption();

  // The signal that stopped the run, or 0.
  int signal() const { return signal_; }

 private:
  void watch();

  std::function<void(int)> on_signal_;
  std::atomic<int> signal_ = 0;
  std::atomic<bool> ending_ = false;
  std::jthread thread_;  // last: started after everything it uses
};

}  // namespace silk::convert
