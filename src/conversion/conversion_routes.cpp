/*
 * Holds the table of JSON conversion routes and derives from the plans what the rest of the
 * program must know about them: file suffixes, tool paths, outcome labels and counted routes. The
 * v1 plans join only these facts, not the route table. Since everything is collected from the
 * plans, a new step or plan shows up in the facts without a second list to update.
 */
#include "conversion/conversion_routes.hpp"

#include "conversion/conversion_labels.hpp"
#include "conversion/convert_plan.hpp"
#include "conversion/silk_to.hpp"
#include "conversion/to_silk.hpp"
#include "conversion/v1_front.hpp"

#include <algorithm>
#include <array>

namespace silk::conversion {
namespace {

// Keeps first-seen order and skips empty values, so a plan may leave a label or suffix empty
// without adding a blank entry.
void add_once(std::vector<std::string>& list, std::string_view value) {
  if (!value.empty() && std::find(list.begin(), list.end(), value) == list.end()) list.emplace_back(value);
}

// The files, tools and outcome labels `plan` names.
void add_plan(RouteFacts& facts, const JobPlan& plan) {
  add_once(facts.job_suffixes, plan.upload_suffix);
  add_once(facts.job_suffixes, pcm_suffix);
  if (plan.result_suffix) add_once(facts.job_suffixes, *plan.result_suffix);
  for (const JobStep& step : plan.steps) {
    add_once(facts.outcomes, step.outcome);
    // The call is built only to read its tool path; "in" and "out" are placeholder file names.
    add_once(facts.tool_paths, step.call("in", "out").path);
  }
  add_once(facts.outcomes, plan.unreadable_result_outcome);
}

CountedRoute counted(std::string_view path, std::span<const TypedPlan> plans) {
  CountedRoute route{std::string(path), {}};
  for (const TypedPlan& typed : plans) add_once(route.types, typed.type);
  return route;
}

}  // namespace

// The array is built on the first call and lives until the program ends, so the returned span
// stays valid.
std::span<const ConversionRoute> conversion_routes() {
  static const std::array routes = {
      ConversionRoute{.method = "POST", .path = "/silkto", .handler_name = "silkto_handler", .plans = silk_to_plans()},
      ConversionRoute{.method = "POST", .path = "/tosilk", .handler_name = "tosilk_handler", .plans = to_silk_plans()},
  };
  return routes;
}

std::vector<std::string> conversion_route_paths() {
  std::vector<std::string> paths;
  for (const ConversionRoute& route : conversion_routes()) paths.emplace_back(route.path);
  return paths;
}

RouteFacts route_facts() {
  RouteFacts facts;
  // The fixed outcomes go in first; a step label that equals one of them, or that several plans
  // share, is then listed once.
  facts.outcomes.assign(fixed_outcomes.begin(), fixed_outcomes.end());
  for (const ConversionRoute& route : conversion_routes()) {
    facts.counted_routes.push_back(counted(route.path, route.plans));
    facts.counted_routes.back().types.emplace_back(unknown_type);
    for (const TypedPlan& typed : route.plans) add_plan(facts, typed.plan);
  }
  const std::vector<TypedPlan> v1_plans = v1_convert_plans();
  facts.counted_routes.push_back(counted(v1_convert_path, v1_plans));
  for (const TypedPlan& typed : v1_plans) add_plan(facts, typed.plan);
  // Probe plans add their suffixes, tools and outcomes but no counted route.
  for (const JobPlan& plan : v1_probe_plans()) add_plan(facts, plan);
  // Sorted so that the order of tools does not depend on the order of plans; the other lists stay
  // in first-seen order.
  std::sort(facts.tool_paths.begin(), facts.tool_paths.end());
  return facts;
}

}  // namespace silk::conversion
