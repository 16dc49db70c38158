// The memory budget for request bodies: charges wait in arrival order until
// they fit, a charge over the whole budget is taken alone, bodies charged as
// they arrive cannot wait for each other for ever, the gauge is exact, and
// closing turns waiting requests away.
#include "shell/body_budget.hpp"

#include "eventually.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace silk::shell {
namespace {

using namespace std::chrono_literals;

// Takes `bytes` on a thread of its own; the charge comes back once taken.
std::future<std::optional<BodyBudget::Charge>> take_later(BodyBudget& budget, std::size_t bytes) {
  return std::async(std::launch::async, [&budget, bytes] { return budget.take(bytes); });
}

// A waiting charge's outcome. One still waiting after the time limit is
// turned away by closing the budget (and, should even that not end its wait,
// the run is ended): the test fails rather than hangs.
template <class Future>
auto outcome(Future& future, BodyBudget& budget) {
  if (!testing::ready_within(future)) {
    ADD_FAILURE() << "a charge still waited after " << testing::wait_limit.count() << " s";
    budget.close();
    testing::finish_or_end_the_run(future, "a charge, after the budget was closed,");
  }
  return future.get();
}

template <class Future>
bool still_waiting(Future& future) {
  return future.wait_for(100ms) == std::future_status::timeout;
}

TEST(BodyBudget, WaitingChargesAreServedInArrivalOrderAsRoomComesBack) {
  LoadGauges gauges;
  BodyBudget budget(100, gauges);
  std::optional<BodyBudget::Charge> first = budget.take(70);
  ASSERT_TRUE(first);
  EXPECT_EQ(gauges.body_bytes_held, 70);

  auto large = take_later(budget, 60);
  ASSERT_TRUE(still_waiting(large));
  // A small charge that would fit still waits behind the earlier large one.
  auto small = take_later(budget, 10);
  EXPECT_TRUE(still_waiting(small));
  EXPECT_EQ(gauges.body_bytes_held, 70);

  first.reset();
  std::optional<BodyBudget::Charge> second = outcome(large, budget);
  std::optional<BodyBudget::Charge> third = outcome(small, budget);
  ASSERT_TRUE(second && third);
  EXPECT_EQ(gauges.body_bytes_held, 70);
  second.reset();
  third.reset();
  EXPECT_EQ(gauges.body_bytes_held, 0);
}

TEST(BodyBudget, AChargeOverTheWholeBudgetIsTakenAlone) {
  LoadGauges gauges;
  BodyBudget budget(100, gauges);
  std::optional<BodyBudget::Charge> small = budget.take(1);
  auto huge = take_later(budget, 250);
  ASSERT_TRUE(still_waiting(huge));
  small.reset();
  std::optional<BodyBudget::Charge> alone = outcome(huge, budget);
  ASSERT_TRUE(alone);
  EXPECT_EQ(gauges.body_bytes_held, 250);
  auto next = take_later(budget, 1);
  EXPECT_TRUE(still_waiting(next));
  alone.reset();
  EXPECT_TRUE(outcome(next, budget));
}

TEST(BodyBudget, SettlingGivesBackWhatABodyDidNotNeed) {
  LoadGauges gauges;
  BodyBudget budget(100, gauges);
  std::optional<BodyBudget::Charge> read = budget.take(100);
  auto waiting = take_later(budget, 50);
  ASSERT_TRUE(still_waiting(waiting));
  ASSERT_TRUE(read->settle(30));
  EXPECT_TRUE(outcome(waiting, budget));
  EXPECT_EQ(read->units(), 30u);
}

// Bodies charged as they arrive: a growth that does not fit waits for room,
// except the oldest body still being read once only such bodies hold the
// budget, so that partial charges never wait for each other for ever.
TEST(BodyBudget, GrowingChargesWaitForRoomAndTheOldestBodyNeverWaitsForYoungerOnes) {
  LoadGauges gauges;
  BodyBudget budget(100, gauges);
  std::optional<BodyBudget::Charge> older = budget.take(0);
  std::optional<BodyBudget::Charge> younger = budget.take(0);
  ASSERT_TRUE(older && younger);
  ASSERT_TRUE(younger->grow_to(60));
  ASSERT_TRUE(older->grow_to(40));
  // The younger one does not fit and waits; the older one goes past the
  // budget rather than wait for it.
  auto younger_grows = std::async(std::launch::async, [&] { return younger->grow_to(90); });
  EXPECT_TRUE(still_waiting(younger_grows));
  EXPECT_TRUE(older->grow_to(70));
  EXPECT_EQ(gauges.body_bytes_held, 130);
  EXPECT_TRUE(still_waiting(younger_grows));
  // Settled, the older one holds its charge until it is answered: nobody
  // else goes past the budget meanwhile.
  ASSERT_TRUE(older->settle(70));
  EXPECT_TRUE(still_waiting(younger_grows));
  older.reset();
  EXPECT_TRUE(outcome(younger_grows, budget));
  EXPECT_EQ(gauges.body_bytes_held, 90);
}

// Three bodies being read fill the budget and the two younger ones wait to
// grow past it. The oldest leaving (its request refused before it settled)
// hands its right to the next: the middle one goes past the budget, and once
// it leaves too, the youngest grows.
TEST(BodyBudget, WhenTheOldestBodyLeavesTheNextOneMayGrowPastTheBudget) {
  LoadGauges gauges;
  BodyBudget budget(100, gauges);
  std::optional<BodyBudget::Charge> oldest = budget.take(0);
  std::optional<BodyBudget::Charge> middle = budget.take(0);
  std::optional<BodyBudget::Charge> youngest = budget.take(0);
  ASSERT_TRUE(oldest && middle && youngest);
  ASSERT_TRUE(oldest->grow_to(40) && middle->grow_to(30) && youngest->grow_to(30));
  auto middle_grows = std::async(std::launch::async, [&] { return middle->grow_to(90); });
  ASSERT_TRUE(still_waiting(middle_grows));
  auto youngest_grows = std::async(std::launch::async, [&] { return youngest->grow_to(80); });
  ASSERT_TRUE(still_waiting(youngest_grows));

  oldest.reset();
  EXPECT_TRUE(outcome(middle_grows, budget));
  EXPECT_EQ(gauges.body_bytes_held, 120);
  EXPECT_TRUE(still_waiting(youngest_grows));
  middle.reset();
  EXPECT_TRUE(outcome(youngest_grows, budget));
  EXPECT_EQ(gauges.body_bytes_held, 80);
}

TEST(BodyBudget, AGrowthThatFitsDoesNotWait) {
  LoadGauges gauges;
  BodyBudget budget(100, gauges);
  std::optional<BodyBudget::Charge> served = budget.take(50);
  ASSERT_TRUE(served->settle(50));
  std::optional<BodyBudget::Charge> reading = budget.take(0);
  EXPECT_TRUE(reading->grow_to(50));
  auto over = std::async(std::launch::async, [&] { return reading->grow_to(51); });
  // The oldest body being read, but a settled request holds part of the
  // budget: it waits for that request's answer.
  EXPECT_TRUE(still_waiting(over));
  served.reset();
  EXPECT_TRUE(outcome(over, budget));
}

TEST(BodyBudget, NoBudgetBoundsNothingButStillCounts) {
  LoadGauges gauges;
  BodyBudget budget(0, gauges);
  std::optional<BodyBudget::Charge> a = budget.take(1 << 30);
  std::optional<BodyBudget::Charge> b = budget.take(1 << 30);
  EXPECT_EQ(gauges.body_bytes_held, std::int64_t{2} << 30);
}

TEST(BodyBudget, ClosingTurnsAwayWaitingRequestsAndLaterOnes) {
  LoadGauges gauges;
  BodyBudget budget(10, gauges);
  std::optional<BodyBudget::Charge> held = budget.take(10);
  auto waiting = take_later(budget, 5);
  ASSERT_TRUE(still_waiting(waiting));
  budget.close();
  EXPECT_FALSE(outcome(waiting, budget));
  EXPECT_FALSE(budget.take(1));
  EXPECT_EQ(gauges.body_bytes_held, 10);
}

}  // namespace
}  // namespace silk::shell
