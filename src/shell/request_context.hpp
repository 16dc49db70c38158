// Per-request state shared by the router, the layers and the handlers.
//
// The status is only recorded until the first write: the first write, even
// of zero bytes, commits the status line and headers with the status recorded
// at that moment. Handlers run as a chain; each layer calls next() to run the
// rest of it.
#pragma once

#include "shell/console_log.hpp"
#include "shell/reply_writer.hpp"
#include "shell/request.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace silk::shell {

class RequestContext;

struct Handler {
  std::string name;  // shown in recovery warnings
  std::function<void(RequestContext&)> run;
};
using HandlerChain = std::vector<Handler>;

class RequestContext {
 public:
  RequestContext(Request& request, ReplyWriter& writer, ConsoleLog& log);

  const std::string& method() const { return request_.method; }
  const std::string& path() const { return request_.path; }
  std::string client_address() const;
  Request& request() { return request_; }
  ConsoleLog& log() { return log_; }

  int status() const { return status_; }
  // Adds a header to the answer; only before the first write.
  void set_header(std::string_view name, std::string_view value) { writer_.set_header(name, value); }
  void set_status(int status) { status_ = status; }

  // Writes body bytes; the first call commits the status.
  void write(std::string_view bytes);
  // Nothing written yet: no commit at all.
  bool nothing_written() const { return !written_.has_value(); }
  // Body bytes written so far (0 also before any write).
  std::size_t body_bytes_written() const { return written_.value_or(0); }

  // Handler chain.
  void run_chain(const HandlerChain& chain);
  void next();
  void stop();
  bool is_stopped() const;
  std::string_view handler_name() const;

  // The end of the request: the error status reply when due, then the commit
  // of an empty answer when nothing was written. Nothing after abandon().
  void finish();
  // Gives up an answer that has begun and cannot be completed truthfully.
  void abandon();

 private:
  static constexpr std::size_t stopped = static_cast<std::size_t>(-1);

  Request& request_;
  ReplyWriter& writer_;
  ConsoleLog& log_;
  int status_ = 200;
  std::optional<std::size_t> written_;
  bool abandoned_ = false;
  const HandlerChain* chain_ = nullptr;
  std::size_t position_ = 0;
};

}  // namespace silk::shell
