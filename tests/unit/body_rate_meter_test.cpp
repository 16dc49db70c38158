// The least body rate over a sliding window: when a body with a given past
// falls below it, on a clock the test moves.
#include "shell/body_rate_meter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace silk::shell {
namespace {

using namespace std::chrono_literals;
using Clock = BodyRateMeter::Clock;

constexpr BodyRate kestrel{.bytes_per_second = 240, .grace = 5s, .window = 5s};

struct Arrival {
  std::chrono::milliseconds at;
  std::size_t bytes;
};

struct RateCase {
  std::string name;
  std::vector<Arrival> arrivals;
  std::chrono::milliseconds cut_at;  // from the start, when no further byte comes
};

// The meter as a body with these arrivals leaves it.
BodyRateMeter after(const std::vector<Arrival>& arrivals, Clock::time_point start) {
  BodyRateMeter meter(kestrel, start);
  for (const Arrival& arrival : arrivals) meter.record(arrival.bytes, start + arrival.at);
  return meter;
}

TEST(BodyRateMeter, ABodyIsCutOneWindowAfterItStopsKeepingTheRateAndNeverInItsGrace) {
  const std::vector<RateCase> cases = {
      {"nothing ever: at the end of the grace", {}, 5000ms},
      {"a fast start banks no credit: 60 MiB in the first second, cut a window later",
       {{0ms, 30 << 20}, {900ms, 30 << 20}},
       6000ms},
      {"1200 bytes at 9 s keep it a window and a slot longer", {{0ms, 60000}, {9000ms, 1200}}, 14500ms},
      {"1199 bytes at 9 s are too few: the window already lacks the rate", {{0ms, 60000}, {9000ms, 1199}}, 9000ms},
      {"300 bytes a second, then none: cut once the window holds less than 1200",
       {{16000ms, 300}, {17000ms, 300}, {18000ms, 300}, {19000ms, 300}},
       21500ms},
  };
  const Clock::time_point start{};
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(after(c.arrivals, start).deadline() - start, c.cut_at);
  }
}

// An honest slow uplink just above the rate, steady or in bursts, from its
// start on, is never cut while it lasts: each arrival comes before the
// deadline the last one set.
TEST(BodyRateMeter, AnUplinkAboveTheRateIsNeverCutWhileItLasts) {
  const std::vector<std::pair<std::string, Arrival>> uplinks = {
      {"250 bytes a second", {1000ms, 250}},
      {"25 bytes every 100 ms", {100ms, 25}},
      {"1200 bytes every 4.5 s", {4500ms, 1200}},
  };
  const Clock::time_point start{};
  for (const auto& [name, step] : uplinks) {
    SCOPED_TRACE(name);
    BodyRateMeter meter(kestrel, start);
    for (std::chrono::milliseconds at{0}; at < 120s; at += step.at) {
      ASSERT_GT(meter.deadline(), start + at) << "cut before the arrival at " << at.count() << " ms";
      meter.record(step.bytes, start + at);
    }
  }
}

TEST(BodyRateMeter, TimeSpentNotReadingCountsForNeitherTheGraceNorTheWindow) {
  const Clock::time_point start{};
  BodyRateMeter meter(kestrel, start);
  meter.record(2000, start + 1s);
  meter.pause(start + 2s);
  meter.resume(start + 32s);
  EXPECT_EQ(meter.deadline() - start, 36500ms);
}

TEST(BodyRateMeter, NoLeastRateNeverCuts) {
  BodyRateMeter meter({.bytes_per_second = 0}, Clock::time_point{});
  EXPECT_EQ(meter.deadline(), Clock::time_point::max());
}

}  // namespace
}  // namespace silk::shell
