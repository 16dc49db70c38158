// The FIFO weighted semaphore under the job slots and the body budget:
// waiters served in arrival order whatever their weights, waiters that give
// up leave the line from any place and in any order, no capacity bounds
// nothing, and closing turns waiters away.
#include "support/fifo_semaphore.hpp"

#include "testkit/eventually.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace silk::support {
namespace {

using namespace std::chrono_literals;
using Hold = FifoSemaphore::Hold;
using Refusal = FifoSemaphore::Refusal;

// Waiters on threads of their own; each notes its name once it holds its
// units and keeps them until the test ends or it is told to let go.
class Waiters {
 public:
  explicit Waiters(FifoSemaphore& semaphore) : semaphore_(semaphore) {}
  ~Waiters() {
    semaphore_.close();  // a waiter the semaphore left behind fails the test, not hangs it
    for (Waiter& waiter : waiters_) {
      if (!waiter.released) waiter.release.set_value();
      testing::finish_or_end_the_run(waiter.done, "a waiter, after the semaphore was closed,");
    }
  }

  // Its refusal, once it has one; none once it held its units and let go.
  std::shared_future<std::optional<Refusal>> arrive(char name, std::size_t units,
                                                   FifoSemaphore::GivenUp given_up = {}) {
    Waiter& waiter = waiters_.emplace_back();
    waiter.done = std::async(std::launch::async, [this, name, units, given_up, let_go = waiter.release.get_future()] {
                    std::variant<Hold, Refusal> turn = semaphore_.acquire(units, given_up);
                    if (const auto* refusal = std::get_if<Refusal>(&turn)) return std::optional(*refusal);
                    {
                      std::lock_guard lock(mutex_);
                      order_.push_back(name);
                    }
                    let_go.wait();
                    return std::optional<Refusal>();
                  }).share();
    return waiter.done;
  }
  void let_go(std::size_t index) {
    Waiter& waiter = *std::next(waiters_.begin(), static_cast<std::ptrdiff_t>(index));
    waiter.release.set_value();
    waiter.released = true;
    testing::finish_or_end_the_run(waiter.done, "a waiter told to let go");
  }
  std::string order() {
    std::lock_guard lock(mutex_);
    return order_;
  }
  // How many have arrived.
  std::size_t count() const { return waiters_.size(); }

 private:
  struct Waiter {
    std::promise<void> release;
    bool released = false;
    std::shared_future<std::optional<Refusal>> done;
  };
  FifoSemaphore& semaphore_;
  std::list<Waiter> waiters_;
  std::mutex mutex_;
  std::string order_;
};

using testing::eventually;

// One thread of a test at a time: each waiter is in the line (or holds its
// units) before the next arrives. Every waiter so far is counted either as
// waiting or as having had its turn, never both; a count taken before the
// arrival would not do, since an earlier waiter may still be on its way from
// the line to its turn.
void arrive_in_turn(Waiters& waiters, const std::atomic<std::int64_t>& waiting, char name, std::size_t units,
                    FifoSemaphore::GivenUp given_up = {}) {
  waiters.arrive(name, units, std::move(given_up));
  ASSERT_TRUE(eventually([&] {
    return waiting + static_cast<std::int64_t>(waiters.order().size()) == static_cast<std::int64_t>(waiters.count());
  })) << name << ": " << waiting << " waiting, " << waiters.order() << " had their turn";
}

TEST(FifoSemaphore, WaitersAreServedInArrivalOrderAndALargeOneIsNotOvertakenBySmallOnes) {
  std::atomic<std::int64_t> held{0};
  std::atomic<std::int64_t> waiting{0};
  FifoSemaphore semaphore(10, {.held = &held, .waiting = &waiting});
  Waiters waiters(semaphore);
  arrive_in_turn(waiters, waiting, 'a', 6);
  arrive_in_turn(waiters, waiting, 'b', 5);  // does not fit beside a
  arrive_in_turn(waiters, waiting, 'c', 3);  // would fit beside a, but b came first
  arrive_in_turn(waiters, waiting, 'd', 1);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(waiters.order(), "a");
  EXPECT_EQ(held, 6);
  EXPECT_EQ(waiting, 3);

  // b, c and d fit together: each notes its turn after it has it, so the
  // order among them is not told.
  waiters.let_go(0);
  ASSERT_TRUE(eventually([&] {
    std::string order = waiters.order();
    std::sort(order.begin(), order.end());
    return order == "abcd";
  })) << waiters.order();
  EXPECT_EQ(held, 9);
  EXPECT_EQ(waiting, 0);
}

TEST(FifoSemaphore, AWaiterThatGivesUpLeavesTheLineAndTheNextGoes) {
  std::atomic<std::int64_t> held{0};
  std::atomic<std::int64_t> waiting{0};
  FifoSemaphore semaphore(10, {.held = &held, .waiting = &waiting});
  Waiters waiters(semaphore);
  std::atomic<bool> gone{false};
  arrive_in_turn(waiters, waiting, 'a', 6);
  arrive_in_turn(waiters, waiting, 'b', 5, [&gone] { return gone.load(); });
  arrive_in_turn(waiters, waiting, 'c', 3);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(waiters.order(), "a");

  gone = true;
  // b leaves, and c, which fits beside a, needs nothing given back.
  ASSERT_TRUE(eventually([&] { return waiters.order() == "ac"; })) << waiters.order();
  EXPECT_EQ(held, 9);
  EXPECT_EQ(waiting, 0);
}

// Four waiters queue behind a hold of the whole capacity; some give up, in
// every order and all at once, from the head, the middle and the tail of the
// line. Those who stay, and one who arrives after, are then served one at a
// time in arrival order: a given-up ticket skipped as its turn comes, however
// many follow one another.
TEST(FifoSemaphore, WaitersLeavingFromAnyPlaceInAnyOrderLeaveTheLineMoving) {
  const std::string line = "abcd";
  struct Case {
    std::string leaving;  // in the order they give up; upper case: all at once
  };
  std::vector<Case> cases;
  for (unsigned subset = 1; subset < (1U << line.size()); ++subset) {
    std::string leaving;
    for (std::size_t k = 0; k < line.size(); ++k) {
      if ((subset & (1U << k)) != 0) leaving += line[k];
    }
    do {
      cases.push_back({leaving});
    } while (std::next_permutation(leaving.begin(), leaving.end()));
    if (leaving.size() > 1) {
      std::string together = leaving;
      for (char& c : together) c = static_cast<char>(std::toupper(c));
      cases.push_back({together});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE("leaving: " + c.leaving);
    std::atomic<std::int64_t> waiting{0};
    std::map<char, std::atomic<bool>> gone;  // outlives the waiters that ask it
    FifoSemaphore semaphore(1, {.held = nullptr, .waiting = &waiting});
    Waiters waiters(semaphore);
    arrive_in_turn(waiters, waiting, 'h', 1);
    for (const char name : line) {
      gone[name] = false;
      arrive_in_turn(waiters, waiting, name, 1, [&flag = gone[name]] { return flag.load(); });
    }
    const bool together = std::isupper(static_cast<unsigned char>(c.leaving[0])) != 0;
    std::int64_t left = 0;
    for (const char upper : c.leaving) {
      const char name = static_cast<char>(std::tolower(upper));
      gone[name] = true;
      ++left;
      if (together) continue;
      ASSERT_TRUE(eventually([&] { return waiting == static_cast<std::int64_t>(line.size()) - left; }))
          << name << " did not leave the line";
    }
    const std::int64_t staying = static_cast<std::int64_t>(line.size()) - left;
    ASSERT_TRUE(eventually([&] { return waiting == staying; })) << waiting << " waiting";
    waiters.arrive('z', 1);
    ASSERT_TRUE(eventually([&] { return waiting == staying + 1; })) << "z never joined the line";

    std::string expected = "h";
    for (const char name : line) {
      if (c.leaving.find(name) == std::string::npos && c.leaving.find(static_cast<char>(std::toupper(name))) == std::string::npos) {
        expected += name;
      }
    }
    expected += 'z';
    // Each holder lets go once it has its turn; the next must then get its own.
    for (std::size_t served = 1; served < expected.size(); ++served) {
      const std::size_t holder = line.find(expected[served - 1]) + 1;  // 'h' (index 0) is not in `line`
      waiters.let_go(expected[served - 1] == 'h' ? 0 : holder);
      ASSERT_TRUE(eventually([&] { return waiters.order().size() > served; }))
          << "the line stopped after " << waiters.order() << "; " << waiting << " still waiting";
    }
    EXPECT_EQ(waiters.order(), expected);
    EXPECT_EQ(waiting, 0);
  }
}

TEST(FifoSemaphore, NoCapacityBoundsNothingButCounts) {
  std::atomic<std::int64_t> held{0};
  FifoSemaphore semaphore(0, {.held = &held, .waiting = nullptr});
  std::vector<Hold> holds;
  auto taken = std::async(std::launch::async, [&] {
    for (int i = 0; i < 100; ++i) holds.push_back(std::get<Hold>(semaphore.acquire(std::size_t{1} << 30)));
  });
  const bool all = taken.wait_for(10s) == std::future_status::ready;
  if (!all) semaphore.close();  // a bound that should not be: fail, not hang
  ASSERT_TRUE(all);
  EXPECT_EQ(held, std::int64_t{100} << 30);
  holds.clear();
  EXPECT_EQ(held, 0);
}

TEST(FifoSemaphore, ClosingTurnsAwayWaitersAndLaterOnesButKeepsHolds) {
  std::atomic<std::int64_t> held{0};
  std::atomic<std::int64_t> waiting{0};
  FifoSemaphore semaphore(1, {.held = &held, .waiting = &waiting});
  Hold hold = std::get<Hold>(semaphore.acquire(1));
  Waiters waiters(semaphore);
  const auto turned_away = waiters.arrive('a', 1);
  ASSERT_TRUE(eventually([&] { return waiting == 1; }));
  semaphore.close();
  ASSERT_TRUE(testing::ready_within(turned_away)) << "a waiter was not turned away by the close";
  EXPECT_EQ(turned_away.get(), Refusal::closed);
  EXPECT_EQ(std::get<Refusal>(semaphore.acquire(1)), Refusal::closed);
  EXPECT_EQ(held, 1);
  EXPECT_EQ(waiting, 0);
  hold.release();
  hold.release();
  EXPECT_EQ(held, 0);
}

}  // namespace
}  // namespace silk::support
