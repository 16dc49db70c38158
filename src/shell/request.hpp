// One parsed HTTP request, as the router and the handlers see it.
#pragma once

#include "shell/body_sink.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace silk::shell {

struct Request {
  std::string method;      // as the client sent it
  std::string path;        // percent-decoded
  std::string raw_query;   // without the "?"
  bool has_query = false;
  std::string body;
  bool body_complete = true;  // false when the body broke off before its announced end
  std::string peer;           // TCP peer address, "host:port" or "[host]:port"
  // True once the client has closed its connection (it will read no
  // answer); empty: never.
  std::function<bool()> client_gone = {};
  // The header fields as sent, in order.
  std::vector<std::pair<std::string, std::string>> headers = {};
  // The sink the body went to when its route streams bodies (`body` is then
  // empty); null otherwise.
  std::unique_ptr<BodySink> body_sink = {};

  // The first field named `name` (any case); empty when there is none.
  std::string_view header(std::string_view name) const;
};

}  // namespace silk::shell
