/*
 * Answers a request by redirect, by its route's chain or as unrouted, tried in that order, with
 * one RequestContext carrying the status through to finish(). Admission is a separate step:
 * serve() does not consult the token, so the caller asks admits() first and calls refuse() on a
 * no. Routes are kept in a plain vector read without a lock, so registration has to be over before
 * requests are served.
 */
#include "shell/router.hpp"

#include "shell/redirect.hpp"

namespace silk::shell {
namespace {

void redirect(RequestContext& context, const Request& request, ReplyWriter& writer) {
  const std::string location =
      redirect_location(request.path, request.raw_query, request.has_query);
  // A 307 makes the client repeat the method and body at the new address, whereas after a 301 many
  // clients turn a POST into a GET.
  const bool keeps_method = request.method == "POST" || request.method == "PUT";
  context.set_status(keeps_method ? 307 : 301);
  writer.set_header("Location", location);
  if (request.method == "GET" || request.method == "HEAD") {
    writer.set_header("Content-Type", "text/html; charset=utf-8");
  }
  // Comes last because the first write commits the headers. HEAD gets the content type but no
  // note.
  if (request.method == "GET") context.write(redirect_note(location));
}

}  // namespace

void Router::add(std::string method, std::string path, HandlerChain chain, RouteOptions options) {
  routes_.push_back({std::move(method), std::move(path), std::move(chain), std::move(options)});
}

// A path that would be redirected never matches, even if registered, so body_sink_for() and
// admits() agree with what serve() will do. Of duplicate routes the first added wins.
const Router::Route* Router::find(std::string_view method, std::string_view path) const {
  if (needs_trailing_slash_redirect(path)) return nullptr;
  for (const Route& route : routes_) {
    if (route.method == method && route.path == path) return &route;
  }
  return nullptr;
}

// The pointer leads into the route list, so a later add() may leave it dangling.
const BodySinkFactory* Router::body_sink_for(std::string_view method, std::string_view path) const {
  const Route* route = find(method, path);
  return route != nullptr && route->options.stream_body ? &route->options.stream_body : nullptr;
}

void Router::serve(Request& request, ReplyWriter& writer, ConsoleLog& log) const {
  RequestContext context(request, writer, log);
  if (needs_trailing_slash_redirect(request.path)) {
    redirect(context, request, writer);
  } else if (const Route* route = find(request.method, request.path)) {
    context.run_chain(route->chain);
  } else {
    answer_unrouted(context, writer);
  }
  context.finish();
  // Told after finish(), so the status is the one the request ended with.
  if (observer_) observer_(request, context.status());
}

void Router::answer_unrouted_under(std::string prefix, HandlerChain chain) {
  unrouted_answers_.emplace_back(std::move(prefix), std::move(chain));
}

void Router::answer_unrouted(RequestContext& context, ReplyWriter& writer) const {
  context.set_status(404);
  const std::string_view path = context.path();
  // The first matching prefix in order of registration wins, so a longer prefix must be registered
  // before a shorter one that covers it.
  for (const auto& [prefix, chain] : unrouted_answers_) {
    if (!path.starts_with(prefix)) continue;
    std::string allowed;
    for (const Route& route : routes_) {
      if (route.path == path) allowed += (allowed.empty() ? "" : ", ") + route.method;
    }
    if (!allowed.empty()) {
      context.set_status(405);
      writer.set_header("Allow", allowed);
    }
    return context.run_chain(chain);
  }
}

void Router::guard(const BearerToken& token, HandlerChain refusal) {
  token_ = &token;
  refusal_ = std::move(refusal);
}

bool Router::admits(std::string_view authorization) const {
  return token_ == nullptr || token_->admits(authorization);
}

bool Router::admits(std::string_view method, std::string_view path, std::string_view authorization) const {
  const Route* route = find(method, path);
  // A path without a route is not open, so with a guard set it needs the token even to get its
  // 404.
  return (route != nullptr && route->options.open) || admits(authorization);
}

void Router::refuse(Request& request, ReplyWriter& writer, ConsoleLog& log) const {
  RequestContext context(request, writer, log);
  context.run_chain(refusal_);
  context.finish();
  if (observer_) observer_(request, context.status());
}

}  // namespace silk::shell
