#include "support/signal_watch.hpp"

#include <csignal>
#include <pthread.h>

namespace silk::support {

StopSignals::StopSignals(std::initializer_list<int> signals) : first_(*signals.begin()) {
  sigemptyset(&set_);
  for (const int number : signals) sigaddset(&set_, number);
}

void block_stop_signals(const StopSignals& signals) {
  pthread_sigmask(SIG_BLOCK, &signals.set(), nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

SignalWatch::~SignalWatch() {
  if (!thread_.joinable()) return;
  ending_ = true;
  // A stop signal sent to the watching thread alone ends its wait; it knows
  // from `ending_` that this one is not for the process.
  pthread_kill(thread_.native_handle(), signals_.first());
  thread_.join();
}

void SignalWatch::on_stop(Action action) {
  std::lock_guard lock(mutex_);
  actions_.push_back(std::move(action));
  if (thread_.joinable()) return;
  thread_ = std::jthread([this] { watch(); });
}

void SignalWatch::watch() {
  for (;;) {
    int number = 0;
    if (sigwait(&signals_.set(), &number) != 0) continue;
    if (ending_) return;
    stop_now(number);
  }
}

void SignalWatch::stop_now(int signal) {
  std::lock_guard lock(mutex_);
  int none = 0;
  if (!signal_.compare_exchange_strong(none, signal)) return;
  for (Action& action : actions_) action(signal);
  actions_.clear();
}

}  // namespace silk::support
