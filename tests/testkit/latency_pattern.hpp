// How the request log prints a latency, as a regular expression: any duration
// the clock may measure, padded on the left with blanks to four characters
// ("200   0s", "200  5µs", "200 15.2µs", "200 1m0.25s").
#pragma once

#include <string_view>

namespace silk::testing {

inline constexpr std::string_view latency_pattern =
    " {0,2}(?:\\d+h)?(?:\\d+m)?\\d+(?:\\.\\d+)?(?:ns|\xC2\xB5s|ms|s)";

}  // namespace silk::testing
