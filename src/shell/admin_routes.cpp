/*
 * Builds the admin listener's router, with one handler for the metrics text and two for the
 * probes. Each request asks the metric registry or the readiness object afresh, and nothing is
 * kept between requests. The handlers hold references to both objects, so these must outlive the
 * router.
 */
#include "shell/admin_routes.hpp"

namespace silk::shell {
namespace {

void plain_text(RequestContext& context, int status, std::string_view text) {
  context.set_status(status);
  context.set_header("Content-Type", "text/plain; charset=utf-8");
  // Keeps caches from answering a probe with an earlier state.
  context.set_header("Cache-Control", "no-store");
  context.write(text);
}

Handler metrics_handler(const MetricRegistry& metrics) {
  return {"metrics_handler", [&metrics](RequestContext& context) {
            const std::string text = metrics.exposition();
            context.set_header("Content-Type", exposition_content_type);
            context.write(text);
          }};
}

Handler livez_handler() {
  // Looks at no state: being able to answer is itself the proof of life.
  return {"livez_handler", [](RequestContext& context) { plain_text(context, 200, "ok\n"); }};
}

Handler readyz_handler(const Readiness& readiness) {
  return {"readyz_handler", [&readiness](RequestContext& context) {
            // An empty optional means ready. A reason such as "x" is sent as "not ready: x" with
            // status 503, so a balancer can go by the status alone.
            if (const std::optional<std::string> reason = readiness.reason_not_ready()) {
              plain_text(context, 503, "not ready: " + *reason + "\n");
            } else {
              plain_text(context, 200, "ready\n");
            }
          }};
}

}  // namespace

Router admin_router(const MetricRegistry& metrics, const Readiness& readiness) {
  Router router;
  router.add("GET", "/metrics", {metrics_handler(metrics)});
  router.add("GET", "/livez", {livez_handler()});
  router.add("GET", "/readyz", {readyz_handler(readiness)});
  return router;
}

}  // namespace silk::shell
