// How the connection registry closes: idle connections at once, active ones
// when their request is done, and nothing new afterwards.
#include "shell/connection_registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace silk::shell {
namespace {

using Clock = std::chrono::steady_clock;

struct ConnectionRegistryTest : ::testing::Test {
  ConnectionRegistry registry;
  int interrupted[3] = {0, 0, 0};

  ConnectionRegistry::Id add(int slot) {
    const auto id = registry.add([this, slot] { ++interrupted[slot]; });
    EXPECT_TRUE(id.has_value());
    return id.value_or(0);
  }
};

TEST_F(ConnectionRegistryTest, CloseInterruptsIdleConnectionsOnly) {
  const auto fresh = add(0);     // never served a request: idle
  const auto serving = add(1);   // in the middle of a request
  const auto finished = add(2);  // served one, waiting for the next
  ASSERT_TRUE(registry.mark_active(serving));
  ASSERT_TRUE(registry.mark_active(finished));
  ASSERT_TRUE(registry.mark_idle(finished));

  registry.close();
  EXPECT_EQ(interrupted[0], 1);
  EXPECT_EQ(interrupted[1], 0);
  EXPECT_EQ(interrupted[2], 1);

  // The active one learns about the close when its request is done, and
  // ends by itself rather than being interrupted.
  EXPECT_FALSE(registry.mark_idle(serving));
  EXPECT_FALSE(registry.mark_active(fresh));
  EXPECT_EQ(interrupted[1], 0);
  EXPECT_EQ(registry.size(), 3u);
}

TEST_F(ConnectionRegistryTest, RefusesConnectionsAfterClose) {
  registry.close();
  bool interrupted_new = false;
  EXPECT_FALSE(registry.add([&] { interrupted_new = true; }).has_value());
  EXPECT_EQ(registry.size(), 0u);
  registry.close();
  EXPECT_FALSE(interrupted_new);
}

TEST_F(ConnectionRegistryTest, WaitUntilEmptyGivesUpAtTheDeadline) {
  add(0);
  const auto deadline = Clock::now() + std::chrono::milliseconds(50);
  EXPECT_FALSE(registry.wait_until_empty(deadline));
  EXPECT_GE(Clock::now(), deadline);
}

TEST_F(ConnectionRegistryTest, WaitUntilEmptyReturnsWhenTheLastConnectionEnds) {
  EXPECT_TRUE(registry.wait_until_empty(Clock::now()));

  const auto first = add(0);
  const auto second = add(1);
  registry.close();
  std::atomic<bool> waiting_done{false};
  std::thread waiter([&] {
    EXPECT_TRUE(registry.wait_until_empty(Clock::now() + std::chrono::seconds(30)));
    waiting_done = true;
  });
  registry.remove(first);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(waiting_done) << "one connection is still open";
  registry.remove(second);
  waiter.join();
  EXPECT_TRUE(waiting_done);
  EXPECT_EQ(registry.size(), 0u);
}

}  // namespace
}  // namespace silk::shell

namespace silk::shell {
namespace {

TEST(ConnectionRegistryGauge, FollowsTheConnectionsOpen) {
  std::atomic<std::int64_t> open{0};
  {
    ConnectionRegistry registry;
    registry.count_in(open);
    const auto first = registry.add([] {});
    const auto second = registry.add([] {});
    EXPECT_EQ(open.load(), 2);
    registry.remove(first.value());
    EXPECT_EQ(open.load(), 1);
    std::atomic<bool> release{false};
    registry.start([] {}, [&release](ConnectionRegistry::Id) {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_EQ(open.load(), 2);
    release = true;
    registry.remove(second.value());
    registry.close();
    registry.join_all();
    EXPECT_EQ(open.load(), 0);
    EXPECT_EQ(registry.add([] {}), std::nullopt);  // refused: not counted
    EXPECT_EQ(open.load(), 0);
  }
}

}  // namespace
}  // namespace silk::shell
