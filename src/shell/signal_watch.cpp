#include "shell/signal_watch.hpp"

#include <csignal>
#include <pthread.h>

namespace silk::shell {
namespace {

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void prepare_process_signals() {
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

SignalWatch::~SignalWatch() {
  if (!thread_.joinable()) return;
  ending_ = true;
  // A stop signal sent to the watching thread alone ends its wait; it knows
  // from `ending_` that this one is not for the process.
  pthread_kill(thread_.native_handle(), SIGTERM);
  thread_.join();
}

void SignalWatch::on_stop(Action action) {
  std::lock_guard lock(mutex_);
  actions_.push_back(std::move(action));
  if (thread_.joinable()) return;
  thread_ = std::jthread([this] { watch(); });
}

void SignalWatch::watch() {
  const sigset_t set = stop_signals();
  for (;;) {
    int signal = 0;
    sigwait(&set, &signal);
    if (ending_) return;
    stop_now();
  }
}

void SignalWatch::stop_now() {
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  stopped_ = true;
  for (Action& action : actions_) action();
  actions_.clear();
}

}  // namespace silk::shell
