/*
 * Carries one request from its handler chain to a finished answer. The position in the chain also
 * encodes a stop, and the optional byte count also records whether the status was committed.
 */
#include "shell/request_context.hpp"

#include "shell/client_address.hpp"
#include "shell/http_status.hpp"

namespace silk::shell {

RequestContext::RequestContext(Request& request, ReplyWriter& writer, ConsoleLog& log)
    : request_(request), writer_(writer), log_(log) {}

std::string RequestContext::client_address() const { return shell::client_address(request_.peer); }

void RequestContext::write(std::string_view bytes) {
  if (!written_) {
    writer_.begin(status_);
    written_ = 0;
  }
  writer_.write(bytes);
  *written_ += bytes.size();
}

void RequestContext::run_chain(const HandlerChain& chain) {
  chain_ = &chain;
  position_ = 0;
  if (!chain.empty()) chain.front().run(*this);
}

void RequestContext::next() {
  if (chain_ == nullptr || is_stopped()) return;
  // The position moves before the handler runs and is not moved back, so after next() returns
  // handler_name() still names the last handler entered.
  const std::size_t following = position_ + 1;
  if (following >= chain_->size()) return;
  position_ = following;
  (*chain_)[following].run(*this);
}

// The sentinel lies beyond any chain, so next() does nothing and handler_name() is empty.
void RequestContext::stop() { position_ = stopped; }

bool RequestContext::is_stopped() const { return position_ == stopped; }

std::string_view RequestContext::handler_name() const {
  if (chain_ == nullptr || position_ >= chain_->size()) return {};
  return (*chain_)[position_].name;
}

void RequestContext::abandon() {
  if (abandoned_) return;
  abandoned_ = true;
  writer_.abandon();
}

void RequestContext::finish() {
  if (abandoned_) return;
  const bool error_status = status_ < 200 || status_ >= 400;
  // A bare 404 gets its reason phrase as body; this write also commits the status.
  if (error_status && body_bytes_written() == 0) write(reason_phrase(status_));
  if (!written_) {
    writer_.begin(status_);
    written_ = 0;
  }
  writer_.end();
}

}  // namespace silk::shell
