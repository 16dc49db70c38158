// Human-readable durations, as the request log prints latencies.
#pragma once

#include <cstdint>
#include <string>

namespace silk::shell {

// "0s", "850ns", "15.2µs", "1.234567ms", "2.5s", "1m0.25s", "1h0m5s".
std::string duration_text(std::int64_t nanoseconds);

// duration_text padded on the left with blanks to at least four characters
// (the micro sign counts as one).
std::string latency_text(std::int64_t nanoseconds);

}  // namespace silk::shell
