// Byte by byte over UTF-8: a well-formed multibyte character is kept whole,
// anything malformed becomes '_' like any other unsafe byte.
#include "shell/safe_file_name.hpp"

#include "support/utf8.hpp"

#include <cctype>

namespace silk::shell {
namespace {

bool safe_ascii(char c) {
  // The cast matters: isalnum is undefined for a negative char, which bytes from 0x80 up can be.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.' || c == ' ';
}

std::string_view last_component(std::string_view name) {
  // Both separators count on every platform, so "C:\music\b.wav" gives "b.wav".
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::string_view without_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // Only the last extension goes: "a.tar.gz" becomes "a.tar". A name whose only dot leads, like
  // ".wav", is kept whole and ends up as the stem "wav".
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

std::string safe_file_name(std::string_view client_name, std::string_view extension, std::string_view fallback) {
  const std::string_view stem = without_extension(last_component(client_name));
  std::string safe;
  for (std::size_t at = 0; at < stem.size();) {
    const auto byte = static_cast<unsigned char>(stem[at]);
    std::size_t length = 1;
    // A length of zero means malformed UTF-8; that one byte then falls through and becomes '_'.
    if (byte >= 0x80 && (length = support::utf8_multibyte_length(stem.substr(at))) != 0) {
      // With 99 bytes held, a two-byte letter ends the name rather than being split.
      if (safe.size() + length > safe_name_most_bytes) break;
      safe.append(stem.substr(at, length));
      at += length;
      continue;
    }
    if (safe.size() + 1 > safe_name_most_bytes) break;
    const char c = stem[at];
    // Dots and spaces are dropped only while nothing has been kept yet.
    if (!(safe.empty() && (c == '.' || c == ' '))) safe.push_back(safe_ascii(c) ? c : '_');
    ++at;
  }
  while (!safe.empty() && (safe.back() == ' ' || safe.back() == '.')) safe.pop_back();
  if (safe.empty()) safe = fallback;
  safe.push_back('.');
  safe.append(extension);
  return safe;
}

std::string UniqueFileNames::claim(const std::string& name) {
  if (taken_.insert(name).second) return name;
  const std::size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  for (int n = 2;; ++n) {
    std::string candidate = stem + "-" + std::to_string(n) + extension;
    // Generated names are claimed too: after "a.wav" twice, a client's own "a-2.wav" becomes
    // "a-2-2.wav".
    if (taken_.insert(candidate).second) return candidate;
  }
}

}  // namespace silk::shell
