// A "host:port" to listen on, as SILKBRIDGE_LISTEN and
// SILKBRIDGE_ADMIN_LISTEN give it: "127.0.0.1:9099", "0.0.0.0:9099",
// "[::1]:9099", "localhost:9099", or ":9099" for every address.
#pragma once

#include "support/environment_settings.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace silk::shell {

struct ListenAddress {
  std::string host;  // empty: every address
  int port = 0;

  // "127.0.0.1:9099", "[::1]:9099", ":9099"
  std::string text() const;
};

// Nothing when `text` is not host:port with a port from 0 to 65535.
std::optional<ListenAddress> parse_listen_address(std::string_view text);

// The service port's address, SILKBRIDGE_LISTEN: unset or empty, every
// address on port 9098 (IPv6 and IPv4). Refused when it is not host:port
// with a port from 1 to 65535.
inline constexpr std::string_view default_service_listen = ":9098";
support::SettingRead<ListenAddress> service_listen_setting(const char* value);

}  // namespace silk::shell
