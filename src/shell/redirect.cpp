// The trailing-slash redirect: its Location value and the short HTML note.
#include "shell/redirect.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace silk::shell {
namespace {

constexpr std::string_view kUpperHex = "0123456789ABCDEF";

void append_percent_escape(std::string& out, char c) {
  const auto b = static_cast<unsigned char>(c);
  out.push_back('%');
  out.push_back(kUpperHex[b >> 4]);
  out.push_back(kUpperHex[b & 0x0F]);
}

std::string_view trim_slashes(std::string_view path) {
  const auto first = path.find_first_not_of('/');
  if (first == std::string_view::npos) return {};
  const auto last = path.find_last_not_of('/');
  return path.substr(first, last - first + 1);
}

// The bytes a URL path may carry unescaped: unreserved characters and the
// sub-delimiters, ":", "@" and "/" (but not "?", which would start a query).
bool is_path_safe(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_.~$&+,/:;=@").find(c) != std::string_view::npos;
}

std::string escape_path(std::string_view path) {
  std::string escaped;
  escaped.reserve(path.size());
  for (char c : path) {
    if (is_path_safe(c)) {
      escaped.push_back(c);
    } else {
      append_percent_escape(escaped, c);
    }
  }
  return escaped;
}

// Lexical cleaning of a rooted path: no empty or "." segments, each ".."
// removes the segment before it and stops at the root.
std::string clean_rooted_path(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const auto segment = path.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string cleaned;
  for (auto segment : segments) {
    cleaned.push_back('/');
    cleaned.append(segment);
  }
  if (cleaned.empty() || (path.ends_with('/') && !cleaned.ends_with('/'))) cleaned.push_back('/');
  return cleaned;
}

// A Location header must be ASCII; raw query bytes may not be.
std::string escape_non_ascii(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      append_percent_escape(escaped, c);
    } else {
      escaped.push_back(c);
    }
  }
  return escaped;
}

std::string html_escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&#34;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped.push_back(c);
    }
  }
  return escaped;
}

}  // namespace

bool needs_trailing_slash_redirect(std::string_view decoded_path) {
  return decoded_path.size() > 1 && decoded_path.back() == '/';
}

std::string redirect_location(std::string_view decoded_path, std::string_view raw_query,
                              bool has_query) {
  std::string trimmed(1, '/');
  trimmed.append(trim_slashes(decoded_path));
  std::string location = clean_rooted_path(escape_path(trimmed));
  if (has_query) {
    location.push_back('?');
    location.append(raw_query);
  }
  return escape_non_ascii(location);
}

std::string redirect_note(std::string_view location) {
  return "<a href=\"" + html_escape(location) + "\">Moved Permanently</a>.\n";
}

}  // namespace silk::shell
