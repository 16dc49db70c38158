// The Date header's text, from the clock it is given.
#include "shell/http_date.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace silk::shell {
namespace {

TEST(HttpDate, NowIsTheGivenClocksSecond) {
  constexpr std::int64_t second = 1'000'000'000;
  support::ManualClock clock;
  struct Case {
    std::int64_t wall;
    const char* text;
  };
  // The second case is one nanosecond short of the next second and still reads 15:04:05, so the
  // fraction is dropped, not rounded; the third is that next second. Zero is the epoch, with day
  // and hour padded to two digits.
  const Case cases[] = {
      {1136214245 * second, "Mon, 02 Jan 2006 15:04:05 GMT"},
      {1136214245 * second + second - 1, "Mon, 02 Jan 2006 15:04:05 GMT"},
      {1136214246 * second, "Mon, 02 Jan 2006 15:04:06 GMT"},
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wall);
    clock.set_wall_nanoseconds(c.wall);
    EXPECT_EQ(http_date_now(clock), c.text);
  }
}

}  // namespace
}  // namespace silk::shell
