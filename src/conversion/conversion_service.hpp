// The handlers of the two conversion routes, and what they share.
#pragma once

#include "conversion/conversion_metrics.hpp"
#include "conversion/job.hpp"
#include "shell/request_context.hpp"
#include "support/clock.hpp"

namespace silk::conversion {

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

  shell::Handler silkto_handler();  // POST /silkto
  shell::Handler tosilk_handler();  // POST /tosilk

  // At the very end of the process: turns away the jobs waiting for a slot,
  // ends the tools of jobs still running and removes their files.
  void end_running_jobs();

 private:
  JobServices services_;
  ConversionMetrics* metrics_ = nullptr;
  const support::Clock* clock_ = &support::system_clock();
};

}  // namespace silk::conversion
