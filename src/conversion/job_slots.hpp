// Job slots: at most `count` conversions run their tools at once; later ones
// wait in the order they arrived (a ticket queue: a job that came later never
// overtakes one that came earlier). 0 slots means no bound.
//
// A job takes its slot before it draws a name or writes a file, so a waiting
// job holds nothing but its connection and its upload in memory. At the end
// of the stop, end() turns every waiting job away: it runs no tool and
// leaves no file.
#pragma once

#include "shell/load_gauges.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>

namespace silk::conversion {

// Thrown to a job that was still waiting for a slot when the service ended;
// the conversion handler catches it (a recovered failure would print a call
// trace, which costs seconds, after the grace).
struct JobsEnded : std::runtime_error {
  JobsEnded() : std::runtime_error("the service ended before the job could start") {}
};

class JobSlots {
 public:
  // Moves `gauges.jobs_running` and `gauges.jobs_waiting`.
  JobSlots(std::size_t count, shell::LoadGauges& gauges) : count_(count), gauges_(gauges) {}
  JobSlots(const JobSlots&) = delete;
  JobSlots& operator=(const JobSlots&) = delete;

  // One slot, held from its construction (which waits for it, or throws
  // JobsEnded) to its destruction.
  class Slot {
   public:
    explicit Slot(JobSlots& slots) : slots_(slots) { slots_.take(); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { slots_.give_back(); }

   private:
    JobSlots& slots_;
  };

  // Turns away every job waiting now and every later one.
  void end();

 private:
  void take();
  void give_back();

  const std::size_t count_;
  shell::LoadGauges& gauges_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_ticket_ = 0;  // the ticket the next arriving job draws
  std::uint64_t serving_ = 0;      // the oldest ticket not yet given a slot
  std::size_t running_ = 0;
  bool ended_ = false;
};

}  // namespace silk::conversion
