/*
 * Builds the chains the router runs: a copy of the layers gathered so far, with one handler at the
 * end. Because each call copies, a layer or refusal answer added later does not reach the chains
 * already made, so use and refuse_under belong before the calls that need them.
 */
#include "shell/application.hpp"

namespace silk::shell {

void Application::use(Handler layer) {
  if (routes_added_) {
    log_.warn("layer '" + layer.name +
              "' added after a route: it runs only for the routes added after it");
  }
  layers_.push_back(std::move(layer));
}

void Application::handle(std::string method, std::string path, Handler handler, RouteOptions options) {
  HandlerChain chain = layers_;
  chain.push_back(std::move(handler));
  router_.add(std::move(method), std::move(path), std::move(chain), std::move(options));
  routes_added_ = true;
}

void Application::refuse_under(std::string prefix, Handler answer) {
  refusal_answers_.emplace_back(std::move(prefix), std::move(answer));
}

void Application::answer_unrouted_under(std::string prefix, Handler answer) {
  HandlerChain chain = layers_;
  chain.push_back(std::move(answer));
  router_.answer_unrouted_under(std::move(prefix), std::move(chain));
}

void Application::require(const BearerToken& token) {
  HandlerChain refusal = layers_;
  refusal.push_back({"token_refusal", [answers = refusal_answers_](RequestContext& context) {
                       context.set_status(401);
                       context.set_header("WWW-Authenticate", "Bearer");
                       for (const auto& [prefix, answer] : answers) {
                         // The first registered prefix that matches answers alone, so a longer
                         // prefix must be registered before a shorter one it begins with. With no
                         // match the answer is just the 401 and its header.
                         if (context.path().starts_with(prefix)) return answer.run(context);
                       }
                     }});
  router_.guard(token, std::move(refusal));
}

}  // namespace silk::shell
