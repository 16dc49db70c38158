// The id a /v1/ request is known by, in its answer, its problem and the
// service's log: the client's X-Request-Id when it is sane (1 to 128 of
// letters, digits and "._:-"), else a fresh one (32 hex digits).
#pragma once

#include <string>
#include <string_view>

namespace silk::conversion {

inline constexpr std::string_view request_id_header = "X-Request-Id";

bool is_sane_request_id(std::string_view id);
std::string request_id_for(std::string_view sent);

}  // namespace silk::conversion
