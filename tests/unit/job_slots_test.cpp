// Job slots: at most N jobs at once, the others served in arrival order, the
// gauges exact at every moment, and waiting jobs turned away at the end.
#include "conversion/job_slots.hpp"

#include "testkit/eventually.hpp"
#include "testkit/environment_map.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace silk::conversion {
namespace {

using namespace std::chrono_literals;

using testing::eventually;

// A waiting job's outcome, once it has one; one that never comes fails the
// test and ends the run, since the job's thread cannot be abandoned.
template <class Future>
auto finished(Future& future) {
  testing::finish_or_end_the_run(future, "a waiting job");
  return future.get();
}

// Jobs on threads of their own that hold their slot until told to let go.
class HeldJobs {
 public:
  explicit HeldJobs(JobSlots& slots) : slots_(slots) {}
  ~HeldJobs() {
    for (auto& job : jobs_) {
      if (!job.released) job.release.set_value();
    }
  }

  // Starts job `id`, which takes a slot (waiting for it as long as it must).
  void arrive(int id) {
    jobs_.emplace_back();
    Held& job = jobs_.back();
    job.done = std::async(std::launch::async, [this, id, release = job.release.get_future()]() mutable {
      try {
        JobSlots::Slot slot(slots_);
        {
          std::lock_guard lock(mutex_);
          started_.push_back(id);
        }
        release.wait();
        return true;
      } catch (const JobsEnded&) {
        return false;
      }
    });
  }
  void release(int id) {
    Held& job = *std::next(jobs_.begin(), id);
    job.release.set_value();
    job.released = true;
  }
  // Whether job `id` got a slot (false: it was turned away).
  bool ran(int id) {
    std::future<bool>& done = std::next(jobs_.begin(), id)->done;
    testing::finish_or_end_the_run(done, "a job");
    return done.get();
  }

  std::vector<int> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  struct Held {
    std::promise<void> release;
    std::future<bool> done;
    bool released = false;
  };
  JobSlots& slots_;
  std::list<Held> jobs_;
  std::mutex mutex_;
  std::vector<int> started_;
};

// Ends the slots on the way out, before the jobs are joined: a job that
// slots handed out of order left waiting for ever is turned away, and the
// test fails instead of hanging.
struct EndsOnTheWayOut {
  JobSlots& slots;
  ~EndsOnTheWayOut() { slots.end(); }
};

TEST(JobSlots, LaterJobsStartInArrivalOrderAsSlotsFreeWithExactGauges) {
  JobGauges gauges;
  JobSlots slots(2, gauges);
  auto jobs = std::make_unique<HeldJobs>(slots);
  const EndsOnTheWayOut ending{slots};
  for (int id = 0; id < 6; ++id) {
    jobs->arrive(id);
    // Each arrives after the one before has taken its slot or its place.
    ASSERT_TRUE(eventually([&] { return gauges.jobs_running + gauges.jobs_waiting == id + 1; }));
  }
  EXPECT_EQ(jobs->started(), (std::vector<int>{0, 1}));
  EXPECT_EQ(gauges.jobs_running, 2);
  EXPECT_EQ(gauges.jobs_waiting, 4);

  // Each freed slot goes to the oldest waiting job, whichever job freed it.
  const std::vector<std::pair<int, std::vector<int>>> steps = {
      {1, {0, 1, 2}}, {0, {0, 1, 2, 3}}, {3, {0, 1, 2, 3, 4}}, {2, {0, 1, 2, 3, 4, 5}}};
  std::int64_t waiting = 4;
  for (const auto& [freed, started] : steps) {
    SCOPED_TRACE("job " + std::to_string(freed) + " ends");
    jobs->release(freed);
    ASSERT_TRUE(eventually([&] { return jobs->started() == started; })) << ::testing::PrintToString(jobs->started());
    EXPECT_TRUE(eventually([&] { return gauges.jobs_waiting == waiting - 1; }));
    --waiting;
    EXPECT_EQ(gauges.jobs_running, 2);
  }
  jobs.reset();
  EXPECT_EQ(gauges.jobs_running, 0);
  EXPECT_EQ(gauges.jobs_waiting, 0);
}

TEST(JobSlots, TheCountIsSilkbridgeJobsOrTwiceTheCpus) {
  const auto read = [](const testing::Environment& environment) {
    return read_job_slot_count(testing::lookup_in(environment), 3);
  };
  EXPECT_EQ(std::get<std::size_t>(read({})), 6u);
  EXPECT_EQ(std::get<std::size_t>(read({{"SILKBRIDGE_JOBS", "0"}})), 0u);
  EXPECT_EQ(std::get<std::size_t>(read({{"SILKBRIDGE_JOBS", "100000"}})), 100000u);
  EXPECT_EQ(std::get<support::SettingRefusal>(read({{"SILKBRIDGE_JOBS", "two"}})).line,
            "SILKBRIDGE_JOBS=\"two\": expected a whole number of jobs from 0 to 100000");
}

TEST(JobSlots, NoSlotsMeansNoBound) {
  JobGauges gauges;
  JobSlots slots(0, gauges);
  std::vector<std::unique_ptr<JobSlots::Slot>> held;
  for (int i = 0; i < 200; ++i) held.push_back(std::make_unique<JobSlots::Slot>(slots));
  EXPECT_EQ(gauges.jobs_running, 200);
  EXPECT_EQ(gauges.jobs_waiting, 0);
  held.clear();
  EXPECT_EQ(gauges.jobs_running, 0);
}

TEST(JobSlots, TheEndTurnsAwayWaitingJobsAndLaterOnesButNotRunningOnes) {
  JobGauges gauges;
  JobSlots slots(1, gauges);
  HeldJobs jobs(slots);
  for (int id = 0; id < 3; ++id) {
    jobs.arrive(id);
    ASSERT_TRUE(eventually([&] { return gauges.jobs_running + gauges.jobs_waiting == id + 1; }));
  }
  slots.end();
  EXPECT_FALSE(jobs.ran(1));
  EXPECT_FALSE(jobs.ran(2));
  EXPECT_EQ(gauges.jobs_waiting, 0);
  EXPECT_EQ(gauges.jobs_running, 1);
  EXPECT_THROW(JobSlots::Slot late(slots), JobsEnded);
  jobs.release(0);
  EXPECT_TRUE(jobs.ran(0));
  EXPECT_EQ(gauges.jobs_running, 0);
}

// Jobs whose clients left while they waited: each leaves the line (its
// turn is skipped, also when it comes before the turn of a job still
// waiting), the gauges follow, and the slot a job gives back early serves
// the next job still there.
TEST(JobSlots, JobsWhoseClientsLeftLeaveTheLineAndTheirTurnsAreSkipped) {
  JobGauges gauges;
  JobSlots slots(1, gauges);
  auto running = std::make_unique<JobSlots::Slot>(slots);
  std::atomic<bool> first_gone{false};
  std::atomic<bool> second_gone{false};
  auto waiter = [&slots](std::atomic<bool>& gone) {
    return std::async(std::launch::async, [&slots, &gone] {
      try {
        JobSlots::Slot slot(slots, [&gone] { return gone.load(); });
        return true;
      } catch (const JobAbandoned&) {
        return false;
      }
    });
  };
  auto first = waiter(first_gone);
  ASSERT_TRUE(eventually([&] { return gauges.jobs_waiting == 1; }));
  auto second = waiter(second_gone);
  ASSERT_TRUE(eventually([&] { return gauges.jobs_waiting == 2; }));
  std::atomic<bool> never{false};
  auto third = waiter(never);
  ASSERT_TRUE(eventually([&] { return gauges.jobs_waiting == 3; }));

  second_gone = true;  // not yet its turn
  EXPECT_FALSE(finished(second));
  first_gone = true;  // its turn, were the slot free
  EXPECT_FALSE(finished(first));
  EXPECT_EQ(gauges.jobs_waiting, 1);
  EXPECT_EQ(third.wait_for(100ms), std::future_status::timeout);

  running->give_back();
  EXPECT_TRUE(finished(third));
  running.reset();  // given back already: not twice
  EXPECT_EQ(gauges.jobs_running, 0);
  EXPECT_EQ(gauges.jobs_waiting, 0);
}

}  // namespace
}  // namespace silk::conversion
