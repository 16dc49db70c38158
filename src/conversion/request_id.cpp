/*
 * Keeps the id a client sent if it passes the character and length check, and otherwise draws a
 * random one.
 */
#include "conversion/request_id.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <random>

namespace silk::conversion {

bool is_sane_request_id(std::string_view id) {
  const auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == ':' || c == '-';
  };
  return !id.empty() && id.size() <= 128 && std::all_of(id.begin(), id.end(), allowed);
}

std::string request_id_for(std::string_view sent) {
  if (is_sane_request_id(sent)) return std::string(sent);
  // Each thread seeds its own generator once, so drawing needs no lock; zero padding keeps both
  // halves at 16 digits.
  thread_local std::mt19937_64 random{std::random_device{}()};
  return fmt::format("{:016x}{:016x}", random(), random());
}

}  // namespace silk::conversion
