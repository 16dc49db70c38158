// Stop signals: SIGINT and SIGTERM are taken from their default action and
// delivered to one watching thread, which runs the registered stop actions
// once, on the first of them. Later signals are swallowed.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace silk::shell {

// Blocks SIGINT and SIGTERM and ignores SIGPIPE for the whole process. Call
// first thing in main, before any thread exists, so every thread inherits it.
void prepare_process_signals();

class SignalWatch {
 public:
  using Action = std::function<void()>;

  // Registers a stop action; the first registration starts the watching thread.
  void on_stop(Action action);
  // What the watching thread does on the first signal; public for tests.
  void stop_now();

 private:
  std::mutex mutex_;
  std::vector<Action> actions_;
  bool watching_ = false;
  bool stopped_ = false;
};

}  // namespace silk::shell
