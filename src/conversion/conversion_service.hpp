// The handlers of the conversion routes, and what they share.
#pragma once

#include "conversion/conversion_metrics.hpp"
#include "conversion/conversion_routes.hpp"
#include "conversion/job.hpp"
#include "shell/request_context.hpp"
#include "support/clock.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace silk::conversion {

struct RouteHandler {
  std::string_view method;
  std::string_view path;
  shell::Handler handler;
};

class ConversionService {
 public:
  ConversionService(JobRegistry& registry, ToolRunner& tools, shell::OutputSink& out, JobSlots& slots)
      : services_{registry, tools, out, slots} {}

  // Counts each conversion's outcome and duration (read from `clock`) from
  // now on (handlers made before this call count nothing).
  void count_with(ConversionMetrics& metrics, const support::Clock& clock = support::system_clock()) {
    metrics_ = &metrics;
    clock_ = &clock;
  }

  // The handler of each conversion route (POST /silkto, POST /tosilk).
  std::vector<RouteHandler> handlers();

  // At the very end of the process: turns away the jobs waiting for a slot,
  // ends the tools of jobs still running and removes their files, those of
  // every suffix a plan names (RouteFacts::job_suffixes).
  void end_running_jobs(std::span<const std::string> job_suffixes);

 private:
  JobServices services_;
  ConversionMetrics* metrics_ = nullptr;
  const support::Clock* clock_ = &support::system_clock();
};

}  // namespace silk::conversion
