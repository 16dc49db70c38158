// Cross-origin access for browsers (SILKBRIDGE_CORS_ORIGINS): the origins
// listed, separated by commas or spaces ("*": any), may call the routes that
// apply the policy and read the headers it exposes. Unset or empty: no CORS
// header at all, and no preflight is answered.
#pragma once

#include "shell/request_context.hpp"
#include "support/environment_settings.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace silk::shell {

class CorsPolicy {
 public:
  // From the setting's text (null: not set); refused when an entry is not
  // an origin ("scheme://host[:port]") or "*".
  static support::SettingRead<CorsPolicy> from_setting(const char* text);

  bool enabled() const { return any_ || !origins_.empty(); }
  // Adds the answer's CORS headers when the request comes from an allowed
  // origin; nothing otherwise.
  void apply(RequestContext& context, std::string_view exposed_headers) const;
  // Answers a preflight: 204, and for an allowed origin the methods and
  // request headers it may use.
  void answer_preflight(RequestContext& context, std::string_view exposed_headers) const;

 private:
  bool allows(std::string_view origin) const;

  bool any_ = false;
  std::vector<std::string> origins_;
};

}  // namespace silk::shell
