// The "Date" header value: "Mon, 02 Jan 2006 15:04:05 GMT".
#pragma once

#include "support/clock.hpp"

#include <ctime>
#include <string>

namespace silk::shell {

std::string http_date(std::time_t when);
// The current time, formatted once per second at most.
std::string http_date_now(const support::Clock& clock = support::system_clock());

}  // namespace silk::shell
