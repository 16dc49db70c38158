// JSON written by hand for one small fixed shape; strings escaped per RFC 8259.
#include "conversion/batch_manifest.hpp"

#include "support/utf8.hpp"

#include <fmt/format.h>

namespace silk::conversion {
namespace {

// Writes `text` as a quoted JSON string, copying multibyte sequences whole and treating ASCII byte
// by byte.
void append_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80) {
      const std::size_t length = support::utf8_multibyte_length(text.substr(at));
      if (length == 0) {
        // Only one byte is skipped, so the next is judged afresh: 0xFF followed by "a" gives
        // U+FFFD and then "a".
        out.append("\xef\xbf\xbd");
        ++at;
      } else {
        out.append(text.substr(at, length));
        at += length;
      }
      continue;
    }
    if (byte == '"' || byte == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(byte));
    } else if (byte < 0x20) {
      out.append(fmt::format("\\u{:04x}", byte));
    } else {
      out.push_back(static_cast<char>(byte));
    }
    ++at;
  }
  out.push_back('"');
}

// The leading comma means a member must already stand in the object; manifest_json writes "part"
// first for that reason.
void append_field(std::string& out, std::string_view key, std::string_view value) {
  out.append(",");
  append_string(out, key);
  out.append(":");
  append_string(out, value);
}

}  // namespace

// An empty list still gives a valid document with an empty "files" array.
std::string manifest_json(const std::vector<ManifestFile>& files) {
  std::string out = "{\"files\":[";
  for (std::size_t i = 0; i < files.size(); ++i) {
    const ManifestFile& file = files[i];
    if (i > 0) out.append(",\n");
    // The doubled brace is fmt's escape for one, so the first file opens with {"part":1.
    out.append(fmt::format("{{\"part\":{}", i + 1));
    append_field(out, "source", file.source);
    if (file.converted) {
      append_field(out, "name", file.name);
      append_field(out, "outcome", "converted");
    } else {
      append_field(out, "outcome", "failed");
      append_field(out, "code", file.code);
      append_field(out, "detail", file.detail);
    }
    // Written for failures too when a duration was measured, and as a bare number.
    if (file.duration_ms) out.append(fmt::format(",\"duration_ms\":{}", *file.duration_ms));
    out.append("}");
  }
  out.append("]}\n");
  return out;
}

}  // namespace silk::conversion
