// The handlers of the two conversion routes, and what they share.
#pragma once

#include "conversion/conversion_metrics.hpp"
#include "conversion/job.hpp"
#include "shell/request_context.hpp"

namespace silk::conversion {

class ConversionService {
 public:
  ConversionService(JobRegistry& registry, ToolRunner& tools, shell::OutputSink& out, JobSlots& slots)
      : services_{registry, tools, out, slots} {}

  // Counts each conversion's outcome and duration from now on (handlers made
  // before this call count nothing).
  void count_with(ConversionMetrics& metrics) { metrics_ = &metrics; }

  shell::Handler silkto_handler();  // POST /silkto
  shell::Handler tosilk_handler();  // POST /tosilk

  // At the very end of the process: turns away the jobs waiting for a slot,
  // ends the tools of jobs still running and removes their files.
  void end_running_jobs();

 private:
  JobServices services_;
  ConversionMetrics* metrics_ = nullptr;
};

}  // namespace silk::conversion
