// Duration text of the request log, checked against Go's time.Duration.String.
#include "shell/duration_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace silk::shell {
namespace {

// Checks two formatters of nanosecond counts against tables of exact expected strings. The units
// are integers built on one another, so a boundary such as kS - 1 is exact, with no rounding from
// floating point. One table covers the plain duration text and the other the padded latency text.
constexpr std::int64_t kUs = 1'000;
constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kS = 1'000'000'000;
constexpr std::int64_t kMin = 60 * kS;
constexpr std::int64_t kH = 60 * kMin;

struct DurationCase {
  std::int64_t nanoseconds;
  std::string text;
};

TEST(DurationText, MatchesGoFormatting) {
  // Cases sit on both sides of the unit changes: 999 stays in ns, 1'000 becomes 1µs. From a minute
  // up, smaller units are written even when zero, as in 1h0m0s. The magnitude of the int64 minimum
  // is one more than the maximum, so negating it as int64 would overflow.
  const DurationCase cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {850, "850ns"},
      {999, "999ns"},
      {kUs, "1\u00B5s"},
      {15'200, "15.2\u00B5s"},
      {1'100, "1.1\u00B5s"},
      {999'999, "999.999\u00B5s"},
      {kMs, "1ms"},
      {40 * kMs, "40ms"},
      {1'234'567, "1.234567ms"},
      {2'200'000, "2.2ms"},
      {kS - 1, "999.999999ms"},
      {kS, "1s"},
      {2'500 * kMs, "2.5s"},
      {kMin, "1m0s"},
      {kMin + 250 * kMs, "1m0.25s"},
      {4 * kMin + 5 * kS + kMs, "4m5.001s"},
      {8 * kMin + 1, "8m0.000000001s"},
      {kH, "1h0m0s"},
      {kH + 5 * kS, "1h0m5s"},
      {5 * kH + 6 * kMin + 7 * kS + kMs, "5h6m7.001s"},
      {-1, "-1ns"},
      {-1'500, "-1.5\u00B5s"},
      {-(kMin + 250 * kMs), "-1m0.25s"},
      {std::numeric_limits<std::int64_t>::max(), "2562047h47m16.854775807s"},
      {std::numeric_limits<std::int64_t>::min(), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nanoseconds);
    EXPECT_EQ(duration_text(c.nanoseconds), c.text);
  }
}

TEST(DurationText, MicroSignIsTheLatin1MicroSignInUtf8) {
  // The bytes are spelled out to pin U+00B5 and not the look-alike Greek mu, which is CE BC in
  // UTF-8.
  EXPECT_EQ(duration_text(2 * kUs), "2\xC2\xB5s");
}

TEST(LatencyText, PadsOnTheLeftToFourCharactersCountingTheMicroSignAsOne) {
  // 1µs is three characters but four bytes, so padding by byte count would leave out its space.
  // Text already longer than four characters is kept whole, as 1m0.25s shows.
  const DurationCase cases[] = {
      {0, "  0s"},
      {1, " 1ns"},
      {10, "10ns"},
      {850, "850ns"},
      {kUs, " 1\u00B5s"},
      {10 * kUs, "10\u00B5s"},
      {1'500, "1.5\u00B5s"},
      {kMs, " 1ms"},
      {kS, "  1s"},
      {10 * kS, " 10s"},
      {kMin + 250 * kMs, "1m0.25s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nanoseconds);
    EXPECT_EQ(latency_text(c.nanoseconds), c.text);
  }
}

}  // namespace
}  // namespace silk::shell
