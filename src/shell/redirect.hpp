// The trailing-slash redirect: where to send a path that ends in "/".
#pragma once

#include <string>
#include <string_view>

namespace silk::shell {

// True when a decoded path is longer than one character and ends in "/".
bool needs_trailing_slash_redirect(std::string_view decoded_path);

// The "Location" value: "/" + the path without slashes at either end,
// percent-encoded for a URL path, then "?" + raw query when there is one;
// its path part lexically cleaned and non-ASCII bytes percent-encoded.
std::string redirect_location(std::string_view decoded_path, std::string_view raw_query,
                              bool has_query);

// The note sent with a redirect to GET:
// <a href="LOCATION">Moved Permanently</a>.\n with LOCATION HTML-escaped.
std::string redirect_note(std::string_view location);

}  // namespace silk::shell
