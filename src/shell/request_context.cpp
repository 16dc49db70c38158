#include "shell/request_context.hpp"

#include "shell/client_address.hpp"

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
  const std::size_t following = position_ + 1;
  if (following >= chain_->size()) return;
  position_ = following;
  (*chain_)[following].run(*this);
}

void RequestContext::stop() { position_ = stopped; }

bool RequestContext::is_stopped() const { return position_ == stopped; }

std::string_view RequestContext::handler_name() const {
  if (chain_ == nullptr || position_ >= chain_->size()) return {};
  return (*chain_)[position_].name;
}

void RequestContext::finish() {
  const bool error_status = status_ < 200 || status_ >= 400;
  if (error_status && body_bytes_written() == 0) write(reason_phrase(status_));
  if (!written_) {
    writer_.begin(status_);
    written_ = 0;
  }
  writer_.end();
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

}  // namespace silk::shell
