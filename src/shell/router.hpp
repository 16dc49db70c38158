// Routes requests by method and decoded path, byte for byte.
//
// A path longer than "/" that ends in a slash is redirected to its cleaned
// form; anything without a route gets 404. Neither passes through a layer.
#pragma once

#include "shell/console_log.hpp"
#include "shell/reply_writer.hpp"
#include "shell/request.hpp"
#include "shell/request_context.hpp"

#include <functional>
#include <string>
#include <vector>

namespace silk::shell {

class Router {
 public:
  // Told of every request served, with its final status.
  using Observer = std::function<void(const Request&, int status)>;

  void add(std::string method, std::string path, HandlerChain chain);
  void observe(Observer observer) { observer_ = std::move(observer); }

  // Serves one request to its end: the answer is complete when this returns.
  void serve(Request& request, ReplyWriter& writer, ConsoleLog& log) const;

 private:
  struct Route {
    std::string method;
    std::string path;
    HandlerChain chain;
  };
  const Route* find(const Request& request) const;

  std::vector<Route> routes_;
  Observer observer_;
};

}  // namespace silk::shell
