// What a request context writes its answer through. The HTTP connection
// implements it over the socket; tests implement it over a string.
#pragma once

#include <string_view>

namespace silk::shell {

class ReplyWriter {
 public:
  virtual ~ReplyWriter() = default;
  // Adds a header to the answer; only before begin().
  virtual void set_header(std::string_view name, std::string_view value) = 0;
  // Commits the status line and headers (they may still be held back until
  // the first body bytes or the end).
  virtual void begin(int status) = 0;
  // Body bytes, after begin(). A failed write to a gone client is not reported.
  virtual void write(std::string_view bytes) = 0;
  // The end of the answer.
  virtual void end() = 0;
  // Instead of end(), when the answer cannot be completed: nothing more is
  // sent and the connection closes, so the client sees the answer cut off
  // rather than complete.
  virtual void abandon() = 0;
};

}  // namespace silk::shell
