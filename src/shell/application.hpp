// The application: the layer list and the routes built from it.
//
// Registering a route copies the layers appended so far in front of its
// handler, so layers belong before the routes: a layer added after a route
// misses that route, and the log warns about it.
#pragma once

#include "shell/bearer_token.hpp"
#include "shell/console_log.hpp"
#include "shell/request_context.hpp"
#include "shell/router.hpp"

#include <string>

namespace silk::shell {

class Application {
 public:
  explicit Application(ConsoleLog& log) : log_(log) {}

  void use(Handler layer);
  void handle(std::string method, std::string path, Handler handler, RouteOptions options = {});
  // A request refused for want of the token whose path starts with
  // `prefix` is answered by `answer` too, after the 401 status and its
  // WWW-Authenticate are set; before require().
  void refuse_under(std::string prefix, Handler answer);
  // A request whose path starts with `prefix` but has no route (404), or no
  // route of its method (405, with Allow), is answered by `answer` through
  // the layers added so far; any other keeps its bare 404.
  void answer_unrouted_under(std::string prefix, Handler answer);
  // Every request must carry `token` (which must outlive the application);
  // one without it is answered 401 with "WWW-Authenticate: Bearer" through
  // the layers added so far, before its body is read, whatever its route.
  void require(const BearerToken& token);
  // Told of every request served, routed or not, with its final status.
  void observe(Router::Observer observer) { router_.observe(std::move(observer)); }

  const Router& router() const { return router_; }
  ConsoleLog& log() const { return log_; }

 private:
  ConsoleLog& log_;
  HandlerChain layers_;
  bool routes_added_ = false;
  std::vector<std::pair<std::string, Handler>> refusal_answers_;
  Router router_;
};

}  // namespace silk::shell
