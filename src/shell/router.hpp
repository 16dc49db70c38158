// Routes requests by method and decoded path, byte for byte.
//
// A path longer than "/" that ends in a slash is redirected to its cleaned
// form; anything without a route gets 404. Neither passes through a layer.
#pragma once

#include "shell/bearer_token.hpp"
#include "shell/body_sink.hpp"
#include "shell/console_log.hpp"
#include "shell/reply_writer.hpp"
#include "shell/request.hpp"
#include "shell/request_context.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace silk::shell {

// Made once the head of `request` is read (its body still empty), with the
// length the client announced (none when chunked).
using BodySinkFactory =
    std::function<std::unique_ptr<BodySink>(const Request& request, std::optional<std::uint64_t> announced_length)>;

// How a route takes its requests, beyond its chain.
struct RouteOptions {
  // Set: the route's bodies are streamed to the sink it makes.
  BodySinkFactory stream_body = {};
  // Served without the token (a browser's preflight carries none).
  bool open = false;
};

class Router {
 public:
  // Told of every request served, with its final status.
  using Observer = std::function<void(const Request&, int status)>;

  void add(std::string method, std::string path, HandlerChain chain, RouteOptions options = {});
  void observe(Observer observer) { observer_ = std::move(observer); }

  // Serves one request to its end: the answer is complete when this returns.
  void serve(Request& request, ReplyWriter& writer, ConsoleLog& log) const;

  // From now on a request is served only when its Authorization header
  // satisfies `token`; any other is answered by `refusal` instead, whatever
  // its route. `token` must outlive the router.
  void guard(const BearerToken& token, HandlerChain refusal);
  // Whether a request with this Authorization value (empty: none) is served;
  // asked before its body is read.
  bool admits(std::string_view authorization) const;
  // The same, for a request with this method and path: an open route
  // admits anyone.
  bool admits(std::string_view method, std::string_view path, std::string_view authorization) const;
  // The sink maker of the route that serves this method and path, if that
  // route streams its bodies; null otherwise.
  const BodySinkFactory* body_sink_for(std::string_view method, std::string_view path) const;
  // Answers a request that was not admitted, without its body.
  void refuse(Request& request, ReplyWriter& writer, ConsoleLog& log) const;
  // A request without a route whose path starts with `prefix` runs `chain`
  // after its status is set: 405 with an Allow header when the path has
  // routes of other methods, else 404. Any other is answered 404 bare.
  void answer_unrouted_under(std::string prefix, HandlerChain chain);

 private:
  struct Route {
    std::string method;
    std::string path;
    HandlerChain chain;
    RouteOptions options;
  };
  const Route* find(std::string_view method, std::string_view path) const;
  void answer_unrouted(RequestContext& context, ReplyWriter& writer) const;

  std::vector<Route> routes_;
  std::vector<std::pair<std::string, HandlerChain>> unrouted_answers_;
  Observer observer_;
  const BearerToken* token_ = nullptr;
  HandlerChain refusal_;
};

}  // namespace silk::shell
