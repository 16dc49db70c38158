// The routes of the admin listener, apart from the service's port: the
// metrics an operator scrapes and the probes a balancer asks. They pass
// through no layer, so they print no request log line.
//   GET /metrics  the Prometheus text exposition (version 0.0.4)
//   GET /livez    200 while the process serves
//   GET /readyz   200, or 503 with a one-line reason
#pragma once

#include "shell/metrics.hpp"
#include "shell/readiness.hpp"
#include "shell/router.hpp"

namespace silk::shell {

inline constexpr std::string_view exposition_content_type = "text/plain; version=0.0.4; charset=utf-8";

Router admin_router(const MetricRegistry& metrics, const Readiness& readiness);

}  // namespace silk::shell
