// The jobs at this moment: moved by JobSlots, read by anyone at any time
// without a lock.
#pragma once

#include "shell/metrics.hpp"

#include <atomic>
#include <cstdint>

namespace silk::conversion {

struct JobGauges {
  std::atomic<std::int64_t> jobs_running{0};  // conversions running their tools
  std::atomic<std::int64_t> jobs_waiting{0};  // conversions waiting for a job slot
};

// Registers silkbridge_jobs_running, silkbridge_jobs_waiting and
// silkbridge_job_slots (`slots`, 0: no bound).
void register_job_gauges(shell::MetricRegistry& registry, const JobGauges& gauges, std::int64_t slots);

}  // namespace silk::conversion
