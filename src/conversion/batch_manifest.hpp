// manifest.json, the entry that ends the ZIP answer to many files: one line
// per part sent, in order, saying what became of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace silk::conversion {

inline constexpr std::string_view manifest_entry_name = "manifest.json";

struct ManifestFile {
  std::string source;  // the part's file name, made safe, as sent
  std::string name;    // its entry in the archive (none when it failed)
  bool converted = false;
  std::optional<std::uint64_t> duration_ms;
  std::string code;    // a failure's stable code, as in the problem answers
  std::string detail;  // and its text

  static ManifestFile converted_to(std::string source, std::string name, std::uint64_t duration_ms) {
    ManifestFile file;
    file.source = std::move(source);
    file.name = std::move(name);
    file.converted = true;
    file.duration_ms = duration_ms;
    return file;
  }
  // `duration_ms` when it was measured before the failure (audio too long).
  static ManifestFile failed(std::string source, std::string code, std::string detail,
                             std::optional<std::uint64_t> duration_ms = std::nullopt) {
    ManifestFile file;
    file.source = std::move(source);
    file.code = std::move(code);
    file.detail = std::move(detail);
    file.duration_ms = duration_ms;
    return file;
  }
};

// {"files":[{"part":1,"source":...,"name":...,"outcome":"converted","duration_ms":...},
//           {"part":2,"source":...,"outcome":"failed","code":...,"detail":...}]}
// Text that is not well-formed UTF-8 has its bad bytes replaced by U+FFFD.
std::string manifest_json(const std::vector<ManifestFile>& files);

}  // namespace silk::conversion
