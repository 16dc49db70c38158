#include "shell/application.hpp"

namespace silk::shell {

void Application::use(Handler layer) { layers_.push_back(std::move(layer)); }

void Application::handle(std::string method, std::string path, Handler handler) {
  HandlerChain chain = layers_;
  chain.push_back(std::move(handler));
  router_.add(std::move(method), std::move(path), std::move(chain));
}

}  // namespace silk::shell
