// The standard reason phrases of HTTP status codes.
#pragma once

#include <string_view>

namespace silk::shell {

// "Not Found" for 404, and so on; empty when the status is unknown.
std::string_view reason_phrase(int status);

}  // namespace silk::shell
