// Any decoded path and query: the Location is a clean, rooted, ASCII-only
// target (no empty, "." or ".." segment, no trailing slash), and
// redirecting it again changes nothing.
#include "shell/redirect.hpp"
#include "support/hex_digit.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

// The path a client following the Location asks for, as the server decodes
// it; nothing when an escape is malformed.
std::optional<std::string> percent_decoded(std::string_view path) {
  std::string decoded;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      decoded.push_back(path[i]);
      continue;
    }
    if (i + 2 >= path.size()) return std::nullopt;
    const int high = silk::support::hex_digit_value(path[i + 1]);
    const int low = silk::support::hex_digit_value(path[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded.push_back(static_cast<char>(high << 4 | low));
    i += 2;
  }
  return decoded;
}

// Whether a segment of the path is "." or "..", or empty (a repeated slash).
bool has_dot_or_empty_segment(std::string_view path) {
  if (path == "/") return false;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace silk::shell;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view path = input.substr(0, split);
  const bool has_query = split != std::string_view::npos;
  const std::string_view query = has_query ? input.substr(split + 1) : std::string_view();

  const std::string location = redirect_location(path, query, has_query);
  if (location.empty() || location[0] != '/') std::abort();
  for (const char c : location) {
    if (static_cast<unsigned char>(c) >= 0x80) std::abort();
  }
  const std::string_view location_path = std::string_view(location).substr(0, location.find('?'));
  if (location_path.find("//") != std::string_view::npos) std::abort();
  if (location_path.size() > 1 && location_path.back() == '/') std::abort();
  if (has_dot_or_empty_segment(location_path)) std::abort();

  // Redirecting the Location's own path and query again changes nothing.
  const std::optional<std::string> decoded = percent_decoded(location_path);
  if (!decoded) std::abort();
  const bool again_has_query = location.find('?') != std::string::npos;
  const std::string_view again_query =
      again_has_query ? std::string_view(location).substr(location.find('?') + 1) : std::string_view();
  if (redirect_location(*decoded, again_query, again_has_query) != location) std::abort();
  const std::string note = redirect_note(location);
  if (note.find('<', 1) != note.find("</a>")) std::abort();
  return 0;
}
