// The client address shown in the logs: the host part of the TCP peer address.
#pragma once

#include <string>
#include <string_view>

namespace silk::shell {

// `peer` is "host:port" or "[v6host]:port". White space at either end is
// trimmed; the host is returned without brackets. An address that cannot be
// split is returned trimmed but otherwise unchanged.
std::string client_address(std::string_view peer);

}  // namespace silk::shell
