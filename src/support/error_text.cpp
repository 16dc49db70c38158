/*
 * Lowers strerror's text byte by byte; the unsigned char cast keeps tolower defined for negative
 * chars.
 */
#include "support/error_text.hpp"

#include <cctype>
#include <cstring>

namespace silk::support {

std::string lower_case_error_text(int error) {
  std::string text = std::strerror(error);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace silk::support
