// Content-Type of a reply that sets none, sniffed from its first 512 bytes by
// the WHATWG MIME Sniffing Standard (the same table web servers commonly use).
#pragma once

#include <string_view>

namespace silk::shell {

std::string_view sniff_content_type(std::string_view body);

}  // namespace silk::shell
