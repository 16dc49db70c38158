#include "convert/input_kind.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace silk::convert {
namespace {

constexpr std::string_view silk_magic = "#!SILK_V3";
constexpr char tencent_lead = '\x02';

}  // namespace

InputKind kind_of_start(std::string_view first_bytes) {
  if (first_bytes.starts_with(tencent_lead)) first_bytes.remove_prefix(1);
  return first_bytes.starts_with(silk_magic) ? InputKind::silk : InputKind::other;
}

std::variant<InputKind, std::string> kind_of_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::string(std::strerror(errno));
  std::array<char, 1 + silk_magic.size()> start{};
  file.read(start.data(), start.size());
  if (file.bad()) return std::string("read error");
  return kind_of_start(std::string_view(start.data(), static_cast<std::size_t>(file.gcount())));
}

}  // namespace silk::convert
