/*
 * Receives the stop signals with sigwait on a thread of its own, which works only if
 * block_stop_signals ran before other threads started.
 */
#include "convert/interruption.hpp"

#include <csignal>
#include <pthread.h>

namespace silk::convert {
namespace {

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void block_stop_signals() {
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

Interruption::Interruption(std::function<void(int)> on_signal)
    : on_signal_(std::move(on_signal)), thread_([this] { watch(); }) {}

Interruption::~Interruption() {
  // Set before the wake-up signal, or the watcher would take that SIGTERM for a real one and run
  // the action.
  ending_ = true;
  // Wakes the watcher's sigwait; it sees `ending_` and returns.
  pthread_kill(thread_.native_handle(), SIGTERM);
}

void Interruption::watch() {
  const sigset_t set = stop_signals();
  for (;;) {
    int number = 0;
    if (sigwait(&set, &number) != 0) continue;
    if (ending_) return;
    int none = 0;
    // Only the first signal finds 0 here; later ones change nothing.
    if (signal_.compare_exchange_strong(none, number)) on_signal_(number);
  }
}

}  // namespace silk::convert
