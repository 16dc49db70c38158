#include "shell/signal_watch.hpp"

#include <csignal>
#include <pthread.h>
#include <thread>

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

void SignalWatch::on_stop(Action action) {
  std::lock_guard lock(mutex_);
  actions_.push_back(std::move(action));
  if (watching_) return;
  watching_ = true;
  std::thread([this] {
    const sigset_t set = stop_signals();
    int signal = 0;
    sigwait(&set, &signal);
    stop_now();
    for (;;) sigwait(&set, &signal);
  }).detach();
}

void SignalWatch::stop_now() {
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  stopped_ = true;
  for (Action& action : actions_) action();
  actions_.clear();
}

}  // namespace silk::shell
