/*
 * Provides the two text sinks: one writes straight to standard output until it is closed, the
 * other gathers text in memory under a lock.
 */
#include "shell/output_sink.hpp"

#include "support/posix_io.hpp"

#include <atomic>
#include <unistd.h>

namespace silk::shell {
namespace {

class StandardOutput final : public OutputSink {
 public:
  bool write(std::string_view text) override {
    // The flag guards no other data, so relaxed order is enough; a write already past this check
    // still goes out.
    if (closed_.load(std::memory_order_relaxed)) return false;
    return support::write_all(STDOUT_FILENO, text);
  }
  void close() override { closed_ = true; }

 private:
  std::atomic<bool> closed_ = false;
};

}  // namespace

OutputSink& standard_output() {
  static StandardOutput out;
  return out;
}

bool StringSink::write(std::string_view text) {
  std::lock_guard lock(mutex_);
  text_.append(text);
  return true;
}

std::string StringSink::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

}  // namespace silk::shell
