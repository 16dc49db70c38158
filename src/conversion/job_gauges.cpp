/*
 * Publishes the job counts as metrics: the running and waiting gauges are tied to the JobGauges
 * counters, while the slot count is fixed at registration and captured by value in its callback.
 */
#include "conversion/job_gauges.hpp"

namespace silk::conversion {

void register_job_gauges(shell::MetricRegistry& registry, const JobGauges& gauges, std::int64_t slots) {
  registry.gauge("silkbridge_jobs_running", "Conversions running their tools now.", gauges.jobs_running);
  registry.gauge("silkbridge_jobs_waiting", "Conversions waiting for a job slot now.", gauges.jobs_waiting);
  registry.sample({"silkbridge_job_slots", "Conversions that may run their tools at once (0: no bound).",
                   shell::SampleType::gauge,
                   [slots] { return static_cast<double>(slots); }});
}

}  // namespace silk::conversion
