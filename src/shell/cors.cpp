/*
 * Turns the setting's text into a list of origins or a wildcard, which then decides per request
 * which CORS headers a reply carries. Entries are checked while parsing, so the later test is a
 * plain exact comparison. A preflight goes through the same step as an ordinary reply and then
 * adds its own grants; a refused origin gets no error, only a reply without them, which browsers
 * treat as a denial.
 */
#include "shell/cors.hpp"

#include <algorithm>

namespace silk::shell {
namespace {

bool is_origin(std::string_view text) {
  const std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0 || scheme_end + 3 == text.size()) return false;
  const std::string_view host = text.substr(scheme_end + 3);
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == ':' || c == '[' || c == ']';
  });
}

// What a preflight may ask to send; anything else is not granted.
constexpr std::string_view allowed_request_headers = "Authorization, Content-Type, X-Request-Id";

}  // namespace

support::SettingRead<CorsPolicy> CorsPolicy::from_setting(const char* text) {
  CorsPolicy policy;
  if (text == nullptr) return policy;
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find_first_of(", "), rest.size());
    const std::string_view entry = rest.substr(0, end);
    // The clamp is for the last entry, which has no separator to skip. A comma followed by a space
    // yields an empty entry, passed over below.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (entry.empty()) continue;
    if (entry == "*") {
      policy.any_ = true;
    } else if (is_origin(entry)) {
      policy.origins_.emplace_back(entry);
    } else {
      return support::refused_setting("SILKBRIDGE_CORS_ORIGINS", text,
                                      "origins such as https://app.example.com, separated by commas, or *");
    }
  }
  return policy;
}

bool CorsPolicy::allows(std::string_view origin) const {
  if (origin.empty()) return false;
  return any_ || std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

void CorsPolicy::apply(RequestContext& context, std::string_view exposed_headers) const {
  if (!enabled()) return;
  // Set before the origin is judged, so that a shared cache does not hand a reply made for a
  // refused origin to an allowed one.
  context.set_header("Vary", "Origin");
  const std::string_view origin = context.request().header("Origin");
  if (!allows(origin)) return;
  context.set_header("Access-Control-Allow-Origin", origin);
  context.set_header("Access-Control-Expose-Headers", exposed_headers);
}

void CorsPolicy::answer_preflight(RequestContext& context, std::string_view exposed_headers) const {
  context.set_status(204);
  apply(context, exposed_headers);
  if (!allows(context.request().header("Origin"))) return;
  context.set_header("Access-Control-Allow-Methods", "POST, OPTIONS");
  context.set_header("Access-Control-Allow-Headers", allowed_request_headers);
  context.set_header("Access-Control-Max-Age", "600");
}

}  // namespace silk::shell
