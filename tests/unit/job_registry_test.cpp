// Job names: drawn from 0-99 with a clock-seeded generator, never two in use
// at once, waiting when all are taken; and ending running jobs.
#include "conversion/job_registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <set>
#include <vector>

namespace silk::conversion {
namespace {

using namespace std::chrono_literals;

// Counts its wall-clock readings.
class CountingClock final : public support::ManualClock {
 public:
  std::int64_t wall_nanoseconds() const override {
    ++wall_reads;
    return ManualClock::wall_nanoseconds();
  }
  mutable std::atomic<int> wall_reads{0};
};

TEST(JobRegistry, HandsOutEveryNameFrom0To99OnceBeforeRepeatingAny) {
  JobRegistry registry;
  std::set<int> names;
  // Nothing is released in the loop, so a second insert of the same name means it was given out
  // while in use. A hundred distinct names with lowest 0 and highest 99 leave no gap.
  for (int i = 0; i < job_name_count; ++i) {
    const int name = registry.acquire();
    EXPECT_TRUE(names.insert(name).second) << "name " << name << " handed out twice";
  }
  EXPECT_EQ(names.size(), 100u);
  EXPECT_EQ(*names.begin(), 0);
  EXPECT_EQ(*names.rbegin(), 99);
  EXPECT_EQ(registry.names_in_use(), 100u);
}

TEST(JobRegistry, ReseedsFromTheClockBeforeEachDraw) {
  CountingClock clock;
  std::int64_t now = 1'700'000'000'123'456'789;
  clock.set_wall_nanoseconds(now);
  JobRegistry registry(clock);
  // The same clock reading gives the same first draw, whatever came before.
  const int first = registry.acquire();
  registry.release(first);
  // This second draw stays in use, so the next one, seeded by the same reading, meets a taken name
  // first.
  EXPECT_EQ(registry.acquire(), first);
  EXPECT_EQ(clock.wall_reads, 2);
  // A name in use is drawn again until a free one comes.
  const int second = registry.acquire();
  EXPECT_NE(second, first);
  registry.release(first);
  registry.release(second);

  // Other readings give other names.
  std::set<int> seen;
  for (int step = 0; step < 50; ++step) {
    now += 1'000'003;
    clock.set_wall_nanoseconds(now);
    const int name = registry.acquire();
    seen.insert(name);
    registry.release(name);
  }
  // Fifty draws from a hundred names are likely to repeat some, as each is released at once, so
  // the bound is kept far below fifty.
  EXPECT_GT(seen.size(), 10u);
}

TEST(JobRegistry, TheHundredAndFirstJobWaitsForAName) {
  JobRegistry registry;
  for (int i = 0; i < job_name_count; ++i) registry.acquire();

  // acquire blocks, so it runs on a thread of its own. The 100 ms timeout shows it waiting, and as
  // 42 is then the one free name, the waiting job must get that one.
  std::future<int> waiting = std::async(std::launch::async, [&] { return registry.acquire(); });
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  registry.release(42);
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), 42);
  EXPECT_EQ(registry.names_in_use(), 100u);
}

TEST(JobRegistry, LeaseReleasesItsNameAtTheEnd) {
  JobRegistry registry;
  {
    // The lease takes over a name already acquired; the inner block ends it before the last count.
    JobRegistry::Lease lease(registry, registry.acquire());
    EXPECT_GE(lease.name(), 0);
    EXPECT_LT(lease.name(), job_name_count);
    EXPECT_EQ(registry.names_in_use(), 1u);
  }
  EXPECT_EQ(registry.names_in_use(), 0u);
}

TEST(JobRegistry, EndingRunningJobsCleansUpEachAndStopsNewTools) {
  JobRegistry registry;
  JobRegistry::Lease first(registry, registry.acquire());
  JobRegistry::Lease second(registry, registry.acquire());
  std::set<int> cleaned;

  // Neither job has launched a tool, yet both names are handed to the cleanup.
  registry.end_running_jobs([&](int name) { cleaned.insert(name); });

  EXPECT_EQ(cleaned, (std::set<int>{first.name(), second.name()}));
  bool spawned = false;
  support::SpawnFailure failure;
  // The lease still holds its name, but launch now returns null with ECANCELED and does not call
  // the spawning function.
  EXPECT_EQ(first.launch(
                [&] {
                  spawned = true;
                  return support::SpawnResult{};
                },
                failure),
            nullptr);
  EXPECT_EQ(failure.error, ECANCELED);
  EXPECT_FALSE(spawned);
}

}  // namespace
}  // namespace silk::conversion
