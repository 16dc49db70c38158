// A failure that carries the call trace of the point where it was raised.
#pragma once

#include <stdexcept>
#include <string>

namespace silk::shell {

// One line per frame of the current thread, innermost first: "file:line".
std::string current_call_trace();

class TracedError : public std::runtime_error {
 public:
  explicit TracedError(const std::string& what) : std::runtime_error(what), trace_(current_call_trace()) {}
  const std::string& trace() const { return trace_; }

 private:
  std::string trace_;
};

}  // namespace silk::shell
