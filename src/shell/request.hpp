// One parsed HTTP request, as the router and the handlers see it.
#pragma once

#include <functional>
#include <string>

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
};

}  // namespace silk::shell
