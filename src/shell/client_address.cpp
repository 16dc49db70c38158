// The host part of a peer address, split the way Go's net.SplitHostPort does.
#include "shell/client_address.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace silk::shell {
namespace {

std::string_view trim_ascii_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The host of "host:port" or "[host]:port"; nothing when the text is not
// exactly one of those shapes. The port itself may be empty.
std::optional<std::string_view> split_host(std::string_view host_port) {
  const auto last_colon = host_port.rfind(':');
  if (last_colon == std::string_view::npos) return std::nullopt;

  std::string_view host;
  std::size_t bracket_free_from = 0;        // no '[' allowed from here on
  std::size_t closing_bracket_free_from = 0;  // no ']' allowed from here on
  if (host_port.front() == '[') {
    const auto close = host_port.find(']');
    if (close == std::string_view::npos || close + 1 != last_colon) return std::nullopt;
    host = host_port.substr(1, close - 1);
    bracket_free_from = 1;
    closing_bracket_free_from = close + 1;
  } else {
    host = host_port.substr(0, last_colon);
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  if (host_port.find('[', bracket_free_from) != std::string_view::npos) return std::nullopt;
  if (host_port.find(']', closing_bracket_free_from) != std::string_view::npos) return std::nullopt;
  return host;
}

}  // namespace

std::string client_address(std::string_view peer) {
  const auto trimmed = trim_ascii_space(peer);
  return std::string(split_host(trimmed).value_or(trimmed));
}

}  // namespace silk::shell
