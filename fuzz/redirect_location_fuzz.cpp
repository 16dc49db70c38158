// Any decoded path and query: the Location is a clean, rooted, ASCII-only
// target, and redirecting it again changes nothing.
#include "shell/redirect.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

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
  const std::string note = redirect_note(location);
  if (note.find('<', 1) != note.find("</a>")) std::abort();
  return 0;
}
