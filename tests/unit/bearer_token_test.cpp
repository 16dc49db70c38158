// The Authorization values a token admits, and the secret read from its file.
#include "shell/bearer_token.hpp"

#include "scratch_dir.hpp"

#include <gtest/gtest.h>

namespace silk::shell {
namespace {

// The token of the file at `path`; none, with the refusal added to the
// test's failures, when it is refused.
std::optional<BearerToken> read_token(const std::filesystem::path& path) {
  // The result holds either a refusal or an optional token. That optional is itself empty when no
  // file is configured, so an empty return without a recorded failure means no token was set.
  auto setting = token_setting(path.c_str());
  if (const auto* refusal = std::get_if<support::SettingRefusal>(&setting)) {
    ADD_FAILURE() << refusal->line;
    return std::nullopt;
  }
  return std::get<std::optional<BearerToken>>(std::move(setting));
}

TEST(BearerToken, AdmitsTheBearerSchemeWithTheSecretOnly) {
  const BearerToken token("abc-123");
  struct Case {
    std::string_view authorization;
    bool admitted;
  };
  // The scheme matches in any letter case and may be followed by several spaces, but not by a tab.
  // The secret must match exactly: one character fewer, one more, another last character, other
  // letter case or a trailing space all fail.
  const Case cases[] = {
      {"Bearer abc-123", true},   {"bearer abc-123", true},  {"BEARER abc-123", true},
      {"Bearer   abc-123", true},  // spaces between scheme and token
      {"", false},                {"Bearer", false},         {"Bearer ", false},
      {"Bearer abc-12", false},   {"Bearer abc-1234", false}, {"Bearer abc-124", false},
      {"Bearer abc-123 ", false}, {"Bearer\tabc-123", false}, {"Bearerabc-123", false},
      {"Basic abc-123", false},   {"abc-123", false},         {"Bearer ABC-123", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.authorization));
    EXPECT_EQ(token.admits(c.authorization), c.admitted);
  }
}

TEST(BearerToken, TheFileHoldsTheSecretWithoutItsTrailingWhiteSpace) {
  unit_testing::ScratchDir dir;
  struct Case {
    std::string content;
    std::string admitted;  // an Authorization value it admits
  };
  const Case cases[] = {
      {"plain", "Bearer plain"},
      {"line\n", "Bearer line"},
      {"crlf\r\n", "Bearer crlf"},
      {"blanks \t\n\n", "Bearer blanks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    testing::write_file(dir / "token", c.content);
    const std::optional<BearerToken> token = read_token(dir / "token");
    ASSERT_TRUE(token);
    EXPECT_TRUE(token->admits(c.admitted));
    // White space is trimmed from the file only. The same line end in an Authorization value makes
    // it a different secret.
    EXPECT_FALSE(token->admits(c.admitted + "\n"));
  }
  // An absent or empty path means no token is configured, which is a valid setting and not a
  // refusal. The cast lets both list elements have the type const char*.
  for (const char* none : {static_cast<const char*>(nullptr), ""}) {
    const auto setting = token_setting(none);
    ASSERT_TRUE(std::holds_alternative<std::optional<BearerToken>>(setting));
    EXPECT_FALSE(std::get<std::optional<BearerToken>>(setting));
  }
}

// The longest secret is 4096 characters, whatever follows it: the line end
// an editor saves is not counted, and a file far longer than any secret is
// refused without being read whole.
TEST(BearerToken, TheSecretMayHoldUpTo4096CharactersWithOrWithoutALineEnd) {
  unit_testing::ScratchDir dir;
  const std::string longest(4096, 'k');
  // The refusal is compared whole, so it must quote the variable, the path and the reason, while
  // the content of the file does not appear in it.
  const std::string refused = "SILKBRIDGE_TOKEN_FILE=\"" + (dir / "token").string() +
                              "\": expected a readable file holding a token of 1 to 4096 visible ASCII characters"
                              " (it holds a longer one)";
  struct Case {
    std::string name;
    std::string content;
    bool taken;
  };
  // The last two files continue past max_token_file_bytes with a final k. A reader that stopped at
  // that limit and trimmed the blanks would be left with 4096 characters, or with a single k, and
  // would wrongly take it as the secret; both must be refused as too long.
  const Case cases[] = {
      {"4096", longest, true},
      {"4096 and a line end", longest + "\n", true},
      {"4096 and a CRLF", longest + "\r\n", true},
      {"4096 and many blank lines", longest + std::string(60000, '\n'), true},
      {"4097", longest + "k", false},
      {"4097 and a line end", longest + "k\n", false},
      {"4096 after a whole file of blanks", longest + std::string(max_token_file_bytes, ' ') + "k", false},
      {"a short one followed by more than a file of blanks",
       std::string(1, 'k').append(max_token_file_bytes, ' ').append(1, 'k'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(dir / "token", c.content);
    const auto setting = token_setting((dir / "token").c_str());
    if (c.taken) {
      // The refusal's line is fetched only if the assertion fails, when the variant does hold a
      // refusal; otherwise std::get would throw.
      ASSERT_TRUE(std::holds_alternative<std::optional<BearerToken>>(setting))
          << std::get<support::SettingRefusal>(setting).line;
      const std::optional<BearerToken>& token = std::get<std::optional<BearerToken>>(setting);
      ASSERT_TRUE(token);
      EXPECT_TRUE(token->admits("Bearer " + longest));
      // Drops one character, leaving 4095, to show that a secret of the greatest length is still
      // compared in full length.
      EXPECT_FALSE(token->admits("Bearer " + longest.substr(1)));
    } else {
      ASSERT_TRUE(std::holds_alternative<support::SettingRefusal>(setting));
      EXPECT_EQ(std::get<support::SettingRefusal>(setting).line, refused);
    }
  }
}

}  // namespace
}  // namespace silk::shell
