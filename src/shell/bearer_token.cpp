#include "shell/bearer_token.hpp"

#include "support/error_text.hpp"

#include <boost/beast/core/string.hpp>

#include <algorithm>
#include <cerrno>
#include <fstream>

namespace silk::shell {
namespace {

constexpr std::string_view scheme = "Bearer";

// Runs over every byte of `sent` whatever the bytes are, so that the time
// tells nothing about how much of the secret was guessed right.
bool same_text(std::string_view secret, std::string_view sent) {
  // A length mismatch is recorded, not returned early. It is also what refuses "abcabc" for the
  // secret "abc", where the wrapped index makes every byte match.
  unsigned difference = secret.size() == sent.size() ? 0U : 1U;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    // The modulo keeps the index inside the secret when more bytes are sent, and needs a secret
    // that is not empty.
    difference |= static_cast<unsigned char>(secret[i % secret.size()]) ^ static_cast<unsigned char>(sent[i]);
  }
  return difference == 0;
}

// The path is told, never what the file holds.
support::SettingRefusal refused(const char* path, std::string_view why) {
  return support::refused_setting(
      "SILKBRIDGE_TOKEN_FILE", path,
      "a readable file holding a token of 1 to " + std::to_string(max_token_bytes) + " visible ASCII characters (" +
          std::string(why) + ")");
}

}  // namespace

bool BearerToken::admits(std::string_view authorization) const {
  // The size test comes first so that the byte after the scheme exists; a bare "Bearer" is refused
  // here. The scheme's letter case does not matter.
  if (authorization.size() <= scheme.size() || authorization[scheme.size()] != ' ' ||
      !boost::beast::iequals(authorization.substr(0, scheme.size()), scheme)) {
    return false;
  }
  std::string_view sent = authorization.substr(scheme.size());
  // If only spaces follow, the search returns npos and min cuts that to the whole length, leaving
  // an empty text that cannot match.
  sent.remove_prefix(std::min(sent.find_first_not_of(' '), sent.size()));
  return same_text(secret_, sent);
}

support::SettingRead<std::optional<BearerToken>> token_setting(const char* path) {
  if (path == nullptr || *path == '\0') return std::optional<BearerToken>();
  std::ifstream file(path, std::ios::binary);
  if (!file) return refused(path, "cannot read it: " + support::lower_case_error_text(errno));
  // The trailing white space an editor adds is dropped before the length is
  // told; what is read at all stays bounded, whatever the path names.
  std::string secret(max_token_file_bytes + 1, '\0');
  file.read(secret.data(), static_cast<std::streamsize>(secret.size()));
  secret.resize(static_cast<std::size_t>(file.gcount()));
  const bool cut_short = secret.size() > max_token_file_bytes;
  while (!secret.empty() && std::string_view(" \t\r\n").find(secret.back()) != std::string_view::npos) {
    secret.pop_back();
  }
  if (cut_short || secret.size() > max_token_bytes) return refused(path, "it holds a longer one");
  if (secret.empty()) return refused(path, "it holds none");
  for (const char c : secret) {
    if (c < '!' || c > '~') return refused(path, "it holds other characters");
  }
  return std::optional(BearerToken(std::move(secret)));
}

}  // namespace silk::shell
