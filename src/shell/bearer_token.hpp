// The optional token of the service port: SILKBRIDGE_TOKEN_FILE names a file
// (a Kubernetes or compose secret mount) holding the secret; every request
// must then carry "Authorization: Bearer <secret>". The secret is never
// printed, not even in an error.
#pragma once

#include "support/environment_settings.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace silk::shell {

class BearerToken {
 public:
  explicit BearerToken(std::string secret) : secret_(std::move(secret)) {}

  // Whether `authorization`, the header's value, is "Bearer <secret>" (the
  // scheme in any case). The time taken depends on the length of what was
  // sent, not on where it first differs from the secret.
  bool admits(std::string_view authorization) const;

 private:
  std::string secret_;
};

inline constexpr std::size_t max_token_bytes = 4096;
// The token and the white space after it: a longer file is refused unread.
inline constexpr std::size_t max_token_file_bytes = 64 * 1024;

// The token read from the file at `path` (nullptr or empty: none). Refused,
// naming the path, when the file cannot be read, or is empty, too long, or
// holds other than visible ASCII after its trailing white space is dropped.
support::SettingRead<std::optional<BearerToken>> token_setting(const char* path);

}  // namespace silk::shell
