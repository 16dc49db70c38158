#include "shell/application.hpp"

namespace silk::shell {

void Application::use(Handler layer) {
  if (routes_added_) {
    log_.warn("layer '" + layer.name +
              "' added after a route: it runs only for the routes added after it");
  }
  layers_.push_back(std::move(layer));
}

void Application::handle(std::string method, std::string path, Handler handler) {
  HandlerChain chain = layers_;
  chain.push_back(std::move(handler));
  router_.add(std::move(method), std::move(path), std::move(chain));
  routes_added_ = true;
}

void Application::handle_open(std::string method, std::string path, Handler handler) {
  HandlerChain chain = layers_;
  chain.push_back(std::move(handler));
  router_.add_open(std::move(method), std::move(path), std::move(chain));
  routes_added_ = true;
}

void Application::require(const BearerToken& token) {
  HandlerChain refusal = layers_;
  refusal.push_back({"token_refusal", [](RequestContext& context) {
                       context.set_status(401);
                       context.set_header("WWW-Authenticate", "Bearer");
                     }});
  router_.guard(token, std::move(refusal));
}

}  // namespace silk::shell
