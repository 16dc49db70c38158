// Whether the service can take conversions now: its tools are present and
// executable, its working directory is writable, and it is not stopping.
// Asked by /readyz at each probe; the stop flag is set by the first stop
// signal, so balancers drain before the listener closes.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace silk::shell {

class Readiness {
 public:
  // `tools` are paths relative to `directory` ("./decoder").
  explicit Readiness(std::vector<std::string> tools, std::string directory = ".");

  // From now on the service is not ready; callable from any thread.
  void stop() { stopping_.store(true, std::memory_order_relaxed); }
  // One line on why the service is not ready, or nothing when it is.
  std::optional<std::string> reason_not_ready() const;

 private:
  std::vector<std::string> tools_;
  std::string directory_;
  std::atomic<bool> stopping_{false};
};

}  // namespace silk::shell
