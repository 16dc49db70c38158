/*
 * Reads the slot count from the environment and turns a semaphore's refusal into the exception a
 * job expects: JobsEnded when closed, JobAbandoned otherwise.
 */
#include "conversion/job_slots.hpp"

#include <variant>

namespace silk::conversion {

// With 4 CPUs the default is 8; with cpus 0 it is 0, which means no bound.
support::SettingRead<std::size_t> read_job_slot_count(const support::EnvironmentLookup& lookup, unsigned cpus) {
  support::SettingRead<std::uint64_t> count =
      support::read_setting(lookup, {"SILKBRIDGE_JOBS", std::uint64_t{2} * cpus, 100000, "jobs"});
  if (auto* refusal = std::get_if<support::SettingRefusal>(&count)) return std::move(*refusal);
  return static_cast<std::size_t>(std::get<std::uint64_t>(count));
}

support::FifoSemaphore::Hold JobSlots::take(const ClientGone& gone) {
  using Refusal = support::FifoSemaphore::Refusal;
  std::variant<support::FifoSemaphore::Hold, Refusal> turn = semaphore_.acquire(1, gone);
  if (const Refusal* refusal = std::get_if<Refusal>(&turn)) {
    if (*refusal == Refusal::closed) throw JobsEnded();
    throw JobAbandoned();
  }
  return std::get<support::FifoSemaphore::Hold>(std::move(turn));
}

}  // namespace silk::conversion
