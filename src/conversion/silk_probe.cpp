#include "conversion/silk_probe.hpp"

#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace silk::conversion {

std::optional<std::uint64_t> silk_packet_count(const std::string& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return std::nullopt;
  struct stat status {};
  if (::fstat(fileno(file.get()), &status) != 0) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(status.st_size);
  const int first = std::fgetc(file.get());
  std::uint64_t at = first == 0x02 ? 10 : 9;
  std::uint64_t packets = 0;
  for (;;) {
    unsigned char count[2];
    if (std::fseek(file.get(), static_cast<long>(at), SEEK_SET) != 0) return std::nullopt;
    if (std::fread(count, 1, 2, file.get()) != 2) break;
    const auto length = static_cast<std::int16_t>(count[0] | (count[1] << 8));
    if (length < 0 || at + 2 + static_cast<std::uint64_t>(length) > size) break;
    at += 2 + static_cast<std::uint64_t>(length);
    ++packets;
  }
  return packets;
}

}  // namespace silk::conversion
