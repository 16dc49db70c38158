/*
 * Turns host:port text into a ListenAddress and back, and reads the service port's setting through
 * the same parser, with the default text going the same way as a given one.
 */
#include "shell/listen_address.hpp"

#include <charconv>

namespace silk::shell {

std::string ListenAddress::text() const {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<ListenAddress> parse_listen_address(std::string_view text) {
  // Splitting at the last colon leaves an IPv6 host whole: "[::1]:9099" gives "[::1]" and "9099".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const std::string_view port_text = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // an IPv6 address needs its brackets
  }
  int port = -1;
  const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // from_chars stops at the first character that is no digit, so "90x" parses as 90 and only the
  // end check refuses it.
  if (port_text.empty() || error != std::errc() || end != port_text.data() + port_text.size() ||
      port < 0 || port > 65535) {
    return std::nullopt;
  }
  return ListenAddress{std::string(host), port};
}

support::SettingRead<ListenAddress> service_listen_setting(const char* value) {
  const std::string_view text = value == nullptr || *value == '\0' ? default_service_listen : std::string_view(value);
  std::optional<ListenAddress> address = parse_listen_address(text);
  // Port 0 passes the parser but is refused here.
  if (!address || address->port == 0) {
    return support::refused_setting("SILKBRIDGE_LISTEN", text, "host:port with a port from 1 to 65535");
  }
  return std::move(*address);
}

}  // namespace silk::shell
