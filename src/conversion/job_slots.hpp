// Job slots: at most `count` conversions run their tools at once; later ones
// wait in the order they arrived (a ticket queue: a job that came later never
// overtakes one that came earlier). 0 slots means no bound.
//
// A job takes its slot before it draws a name or writes a file, so a waiting
// job holds nothing but its connection and its upload in memory, and gives
// it back when its last tool ends: sending the reply holds no slot. A job
// whose client has gone leaves the line. At the end of the stop, end() turns
// every waiting job away: it runs no tool and leaves no file.
#pragma once

#include "conversion/job_gauges.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>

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

class JobSlots {
 public:
  // Moves `gauges.jobs_running` and `gauges.jobs_waiting`.
  JobSlots(std::size_t count, JobGauges& gauges) : count_(count), gauges_(gauges) {}
  JobSlots(const JobSlots&) = delete;
  JobSlots& operator=(const JobSlots&) = delete;

  // One slot, held from its construction (which waits for it, or throws
  // JobsEnded, or JobAbandoned once `gone`) to give_back() or its
  // destruction.
  class Slot {
   public:
    explicit Slot(JobSlots& slots, const ClientGone& gone = {}) : slots_(slots) { slots_.take(gone); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { give_back(); }
    void give_back() {
      if (held_) slots_.give_back();
      held_ = false;
    }

   private:
    JobSlots& slots_;
    bool held_ = true;
  };

  // Turns away every job waiting now and every later one.
  void end();

 private:
  void take(const ClientGone& gone);
  void give_back();
  void leave(std::uint64_t ticket);
  bool may_start(std::uint64_t ticket) const {
    return ended_ || (ticket == serving_ && (count_ == 0 || running_ < count_));
  }

  const std::size_t count_;
  JobGauges& gauges_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_ticket_ = 0;  // the ticket the next arriving job draws
  std::uint64_t serving_ = 0;      // the oldest ticket not yet given a slot
  std::set<std::uint64_t> left_;  // tickets whose jobs left the line before their turn
  std::size_t running_ = 0;
  bool ended_ = false;
};

}  // namespace silk::conversion
