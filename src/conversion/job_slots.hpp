// Job slots: at most `count` conversions run their tools at once; later ones
// wait in the order they arrived (a FIFO semaphore of one unit a job: a job
// that came later never overtakes one that came earlier). 0 slots means no
// bound.
//
// A job takes its slot before it draws a name or writes a file, so a waiting
// job holds nothing but its connection and its upload in memory, and gives
// it back when its last tool ends: sending the reply holds no slot. A job
// whose client has gone leaves the line. At the end of the stop, end() turns
// every waiting job away: it runs no tool and leaves no file.
#pragma once

#include "conversion/job_gauges.hpp"
#include "support/environment_settings.hpp"
#include "support/fifo_semaphore.hpp"

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>

namespace silk::conversion {

// Thrown to a job that was still waiting for a slot when the service ended;
// the conversion handler catches it (a recovered failure would print a call
// trace, which costs seconds, after the grace).
struct JobsEnded : std::runtime_error {
  JobsEnded() : std::runtime_error("the service ended before the job could start") {}
};

// Thrown to a job whose client closed its connection before the job's first
// tool started: it runs nothing and has nothing to say.
struct JobAbandoned : std::runtime_error {
  JobAbandoned() : std::runtime_error("the client left before the job could start") {}
};

// True once the client of a job has gone; empty: never.
using ClientGone = std::function<bool()>;

// SILKBRIDGE_JOBS, the slot count: by default twice `cpus`, since a second
// conversion per CPU fills the moments when the first waits (on its files,
// between its tools) and keeps the throughput of unbounded sharing
// (bench/RESULTS.md, the burst rows). The count, or the refusal of a bad
// value.
support::SettingRead<std::size_t> read_job_slot_count(const support::EnvironmentLookup& lookup, unsigned cpus);

class JobSlots {
 public:
  // Moves `gauges.jobs_running` and `gauges.jobs_waiting`.
  JobSlots(std::size_t count, JobGauges& gauges)
      : semaphore_(count, {.held = &gauges.jobs_running, .waiting = &gauges.jobs_waiting}) {}

  // One slot, held from its construction (which waits for it, or throws
  // JobsEnded, or JobAbandoned once `gone`) to give_back() or its
  // destruction.
  class Slot {
   public:
    explicit Slot(JobSlots& slots, const ClientGone& gone = {}) : hold_(slots.take(gone)) {}
    void give_back() { hold_.release(); }

   private:
    support::FifoSemaphore::Hold hold_;
  };

  // Turns away every job waiting now and every later one.
  void end() { semaphore_.close(); }

 private:
  support::FifoSemaphore::Hold take(const ClientGone& gone);

  support::FifoSemaphore semaphore_;
};

}  // namespace silk::conversion
