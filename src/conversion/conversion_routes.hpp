// The conversion routes, each registered once here: its path, its handler's
// name and its plans by type word. The service's handlers, the request
// counts' route label, the metrics' labels, the running jobs' clean-up and
// readiness are all made from this table (route_facts).
#pragma once

#include "conversion/job_plan.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace silk::conversion {

struct ConversionRoute {
  std::string_view method;
  std::string_view path;
  std::string_view handler_name;  // as the request log names it
  std::span<const TypedPlan> plans;
};

// The JSON routes.
std::span<const ConversionRoute> conversion_routes();
// Their paths, for the route labels of the request counts.
std::vector<std::string> conversion_route_paths();

// A route whose conversions are counted, with the type labels it counts.
struct CountedRoute {
  std::string path;
  std::vector<std::string> types;
};

// What the plans of every route (the JSON routes', and those /v1/ makes from
// its options) name, derived once at start-up.
struct RouteFacts {
  std::vector<CountedRoute> counted_routes;  // /silkto, /tosilk, /v1/convert
  std::vector<std::string> outcomes;         // fixed_outcomes, then each step's label
  std::vector<std::string> job_suffixes;     // every file a job may leave
  std::vector<std::string> tool_paths;       // "./decoder", ..., sorted
};

RouteFacts route_facts();

}  // namespace silk::conversion
