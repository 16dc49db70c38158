/*
 * Finds a header by scanning the fields in order; the size check keeps a mere prefix from
 * matching.
 */
#include "shell/request.hpp"

#include <strings.h>

namespace silk::shell {

std::string_view Request::header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    if (field.size() == name.size() && strncasecmp(field.data(), name.data(), name.size()) == 0) return value;
  }
  return {};
}

}  // namespace silk::shell
