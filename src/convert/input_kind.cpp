/*
 * Reads up to 16 bytes from the start of a file and lets the SILK probe decide from them.
 */
#include "convert/input_kind.hpp"

#include "conversion/silk_probe.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace silk::convert {
namespace {

// Enough for either SILK container's header.
constexpr std::size_t head_bytes = 16;

}  // namespace

InputKind kind_of_start(std::string_view first_bytes) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(first_bytes.data());
  return conversion::looks_like_silk({bytes, first_bytes.size()}) ? InputKind::silk : InputKind::other;
}

std::variant<InputKind, std::string> kind_of_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::string(std::strerror(errno));
  std::array<char, head_bytes> start{};
  file.read(start.data(), start.size());
  if (file.bad()) return std::string("read error");
  // Reaching the end early sets failbit, not badbit, so a short file is no error: a 5-byte file is
  // judged by its 5 bytes, an empty one by an empty view.
  return kind_of_start(std::string_view(start.data(), static_cast<std::size_t>(file.gcount())));
}

}  // namespace silk::convert
