// Where plain text output goes: standard output in the service, a string in
// tests. One stream for the whole process, written from every thread; not a
// BodySink, which belongs to one request and whose refusal ends its body.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace silk::shell {

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // Writes all of `text` in one call, unbuffered. Returns false when the
  // stream refused it; callers that don't care may ignore that.
  virtual bool write(std::string_view text) = 0;
  // Drops every later write. The service's console is closed once the stop
  // grace has run out: what requests cut off there would still print is not
  // shown, since the process is ending.
  virtual void close() {}
};

// The process's standard output (file descriptor 1), with no buffering in
// the process, so every write reaches the stream at once.
OutputSink& standard_output();

// Collects everything written; for tests.
class StringSink final : public OutputSink {
 public:
  bool write(std::string_view text) override;
  std::string text() const;

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace silk::shell
