// The memory budget for request bodies: charges wait in arrival order until
// they fit, a charge over the whole budget is taken alone, bodies charged as
// they arrive cannot wait for each other for ever, the gauge is exact, and
// closing turns waiting requests away.
#include "shell/body_budget.hpp"

#include "testkit/eventually.hpp"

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

// `waiting` still waits while `holder` keeps its charge, and is served once
// the holder lets it go.
template <class Future>
bool served_once_gone(Future& waiting, std::optional<BodyBudget::Charge>& holder, BodyBudget& budget) {
  const bool waited = still_waiting(waiting);
  holder.reset();
  return static_cast<bool>(outcome(waiting, budget)) && waited;
}

// Grows `charge` to `units` on a thread of its own; true once it has.
std::future<bool> grow_later(std::optional<BodyBudget::Charge>& charge, std::size_t units) {
  return std::async(std::launch::async, [&charge, units] { return charge->grow_to(units); });
}

// A budget of `units` and the gauge it keeps.
struct GaugedBudget {
  explicit GaugedBudget(std::size_t units) : budget(units, gauges) {}
  std::int64_t held() const { return gauges.body_bytes_held; }
  LoadGauges gauges;
  BodyBudget budget;
};

TEST(BodyBudget, WaitingChargesAreServedInArrivalOrderAsRoomComesBack) {
  GaugedBudget b(100);
  std::optional<BodyBudget::Charge> first = b.budget.take(70);
  ASSERT_TRUE(first);
  EXPECT_EQ(b.held(), 70);

  auto large = take_later(b.budget, 60);
  ASSERT_TRUE(still_waiting(large));
  // A small charge that would fit still waits behind the earlier large one.
  auto small = take_later(b.budget, 10);
  EXPECT_TRUE(still_waiting(small));
  EXPECT_EQ(b.held(), 70);

  first.reset();
  std::optional<BodyBudget::Charge> second = outcome(large, b.budget);
  std::optional<BodyBudget::Charge> third = outcome(small, b.budget);
  ASSERT_TRUE(second && third);
  EXPECT_EQ(b.held(), 70);
  second.reset();
  third.reset();
  EXPECT_EQ(b.held(), 0);
}

TEST(BodyBudget, AChargeOverTheWholeBudgetIsTakenAlone) {
  GaugedBudget b(100);
  std::optional<BodyBudget::Charge> small = b.budget.take(1);
  auto huge = take_later(b.budget, 250);
  ASSERT_TRUE(still_waiting(huge));
  small.reset();
  std::optional<BodyBudget::Charge> alone = outcome(huge, b.budget);
  ASSERT_TRUE(alone);
  EXPECT_EQ(b.held(), 250);
  auto next = take_later(b.budget, 1);
  EXPECT_TRUE(served_once_gone(next, alone, b.budget));
}

TEST(BodyBudget, SettlingGivesBackWhatABodyDidNotNeed) {
  GaugedBudget b(100);
  std::optional<BodyBudget::Charge> read = b.budget.take(100);
  auto waiting = take_later(b.budget, 50);
  ASSERT_TRUE(still_waiting(waiting));
  ASSERT_TRUE(read->settle(30));
  EXPECT_TRUE(outcome(waiting, b.budget));
  EXPECT_EQ(read->units(), 30u);
}

// Bodies charged as they arrive: a growth that does not fit waits for room,
// except the oldest body still being read once only such bodies hold the
// budget, so that partial charges never wait for each other for ever.
TEST(BodyBudget, GrowingChargesWaitForRoomAndTheOldestBodyNeverWaitsForYoungerOnes) {
  GaugedBudget b(100);
  std::optional<BodyBudget::Charge> older = b.budget.take(0);
  std::optional<BodyBudget::Charge> younger = b.budget.take(0);
  ASSERT_TRUE(older && younger);
  ASSERT_TRUE(younger->grow_to(60));
  ASSERT_TRUE(older->grow_to(40));
  // The younger one does not fit and waits; the older one goes past the
  // budget rather than wait for it.
  auto younger_grows = grow_later(younger, 90);
  EXPECT_TRUE(still_waiting(younger_grows));
  EXPECT_TRUE(older->grow_to(70));
  EXPECT_EQ(b.held(), 130);
  EXPECT_TRUE(still_waiting(younger_grows));
  // Settled, the older one holds its charge until it is answered: nobody
  // else goes past the budget meanwhile.
  ASSERT_TRUE(older->settle(70));
  EXPECT_TRUE(served_once_gone(younger_grows, older, b.budget));
  EXPECT_EQ(b.held(), 90);
}

// Three bodies being read fill the budget and the two younger ones wait to
// grow past it. The oldest leaving (its request refused before it settled)
// hands its right to the next: the middle one goes past the budget, and once
// it leaves too, the youngest grows.
TEST(BodyBudget, WhenTheOldestBodyLeavesTheNextOneMayGrowPastTheBudget) {
  GaugedBudget b(100);
  std::optional<BodyBudget::Charge> oldest = b.budget.take(0);
  std::optional<BodyBudget::Charge> middle = b.budget.take(0);
  std::optional<BodyBudget::Charge> youngest = b.budget.take(0);
  ASSERT_TRUE(oldest && middle && youngest);
  ASSERT_TRUE(oldest->grow_to(40) && middle->grow_to(30) && youngest->grow_to(30));
  auto middle_grows = grow_later(middle, 90);
  ASSERT_TRUE(still_waiting(middle_grows));
  auto youngest_grows = grow_later(youngest, 80);
  ASSERT_TRUE(still_waiting(youngest_grows));

  EXPECT_TRUE(served_once_gone(middle_grows, oldest, b.budget));
  EXPECT_EQ(b.held(), 120);
  EXPECT_TRUE(served_once_gone(youngest_grows, middle, b.budget));
  EXPECT_EQ(b.held(), 80);
}

TEST(BodyBudget, AGrowthThatFitsDoesNotWait) {
  GaugedBudget b(100);
  std::optional<BodyBudget::Charge> served = b.budget.take(50);
  ASSERT_TRUE(served->settle(50));
  std::optional<BodyBudget::Charge> reading = b.budget.take(0);
  EXPECT_TRUE(reading->grow_to(50));
  // The oldest body being read, but a settled request holds part of the
  // budget: it waits for that request's answer.
  auto over = grow_later(reading, 51);
  EXPECT_TRUE(served_once_gone(over, served, b.budget));
}

TEST(BodyBudget, NoBudgetBoundsNothingButStillCounts) {
  GaugedBudget b(0);
  std::optional<BodyBudget::Charge> first = b.budget.take(1 << 30);
  std::optional<BodyBudget::Charge> second = b.budget.take(1 << 30);
  EXPECT_EQ(b.held(), std::int64_t{2} << 30);
}

TEST(BodyBudget, ClosingTurnsAwayWaitingRequestsAndLaterOnes) {
  GaugedBudget b(10);
  std::optional<BodyBudget::Charge> held = b.budget.take(10);
  auto waiting = take_later(b.budget, 5);
  ASSERT_TRUE(still_waiting(waiting));
  b.budget.close();
  EXPECT_FALSE(outcome(waiting, b.budget));
  EXPECT_FALSE(b.budget.take(1));
  EXPECT_EQ(b.held(), 10);
}

}  // namespace
}  // namespace silk::shell
