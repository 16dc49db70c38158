/*
 * Publishes the two live job counts and the slot bound as gauges whose values come from callbacks,
 * not from numbers stored at registration.
 */
#include "conversion/job_gauges.hpp"

namespace silk::conversion {
namespace {

// The callback keeps a reference to the atomic, not a copy, so the JobGauges must outlive every
// sampling of it.
shell::Sample gauge(std::string name, std::string help, const std::atomic<std::int64_t>& value) {
  return {std::move(name), std::move(help), "gauge",
          [&value] { return static_cast<double>(value.load(std::memory_order_relaxed)); }};
}

}  // namespace

void register_job_gauges(shell::MetricRegistry& registry, const JobGauges& gauges, std::int64_t slots) {
  registry.sample(gauge("silkbridge_jobs_running", "Conversions running their tools now.", gauges.jobs_running));
  registry.sample(gauge("silkbridge_jobs_waiting", "Conversions waiting for a job slot now.", gauges.jobs_waiting));
  registry.sample({"silkbridge_job_slots", "Conversions that may run their tools at once (0: no bound).", "gauge",
                   [slots] { return static_cast<double>(slots); }});
}

}  // namespace silk::conversion
