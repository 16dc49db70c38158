// Stop signals: SIGINT and SIGTERM are taken from their default action and
// delivered to one watching thread, which runs the registered stop actions
// once, on the first of them. Later signals are swallowed.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace silk::shell {

// Blocks SIGINT and SIGTERM and ignores SIGPIPE for the whole process. Call
// first thing in main, before any thread exists, so every thread inherits it.
void prepare_process_signals();

class SignalWatch {
 public:
  using Action = std::function<void()>;

  SignalWatch() = default;
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
  // Ends the watching thread and joins it; no action runs after this.
  ~SignalWatch();

  // Registers a stop action; the first registration starts the watching thread.
  void on_stop(Action action);
  // What the watching thread does on the first signal; public for tests.
  void stop_now();

 private:
  void watch();

  std::mutex mutex_;
  std::vector<Action> actions_;
  bool stopped_ = false;
  std::atomic<bool> ending_ = false;
  // Last: started after, and joined before, everything it uses.
  std::jthread thread_;
};

}  // namespace silk::shell
