// The page for people at GET /v1/app: drop voice files, hear and download
// them converted through /v1/convert. Its index is /v1/app, every other file
// /v1/app/NAME, plus /v1/app/settings.json, which tells the page whether it
// must ask for a token. Each answer carries a Content-Security-Policy that
// lets the page load and reach nothing but its own origin.
//
// The page's routes need no token: a browser cannot send one when it opens
// a page, and the page holds nothing secret. What it calls still needs one.
#pragma once

#include "shell/request_context.hpp"
#include "support/environment_settings.hpp"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace silk::shell {

inline constexpr std::string_view app_path = "/v1/app";

// Own origin only; media and downloads come from blob: URLs the page makes.
inline constexpr std::string_view app_content_security_policy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "media-src 'self' blob:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

struct AppRoute {
  std::string path;
  Handler handler;
};

std::vector<AppRoute> app_routes(bool token_required);

// SILKBRIDGE_APP: unset, empty or "1" serves the page, "0" leaves its paths to the
// 404 of any unknown path; anything else is refused.
support::SettingRead<bool> read_app_setting(const support::EnvironmentLookup& lookup);

}  // namespace silk::shell
