// The Authorization values a token admits, and the secret read from its file.
#include "shell/bearer_token.hpp"

#include "scratch_dir.hpp"

#include <gtest/gtest.h>

namespace silk::shell {
namespace {

TEST(BearerToken, AdmitsTheBearerSchemeWithTheSecretOnly) {
  const BearerToken token("abc-123");
  struct Case {
    std::string_view authorization;
    bool admitted;
  };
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
    const TokenSetting setting = token_setting((dir / "token").c_str());
    ASSERT_TRUE(setting.token) << setting.error.value_or("");
    EXPECT_TRUE(setting.token->admits(c.admitted));
    EXPECT_FALSE(setting.token->admits(c.admitted + "\n"));
  }
  EXPECT_FALSE(token_setting(nullptr).token || token_setting(nullptr).error);
  EXPECT_FALSE(token_setting("").token || token_setting("").error);
}

// The longest secret is 4096 characters, whatever follows it: the line end
// an editor saves is not counted, and a file far longer than any secret is
// refused without being read whole.
TEST(BearerToken, TheSecretMayHoldUpTo4096CharactersWithOrWithoutALineEnd) {
  unit_testing::ScratchDir dir;
  const std::string longest(4096, 'k');
  const std::string refused = " holds a token longer than 4096 characters";
  struct Case {
    std::string name;
    std::string content;
    bool taken;
  };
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
    const TokenSetting setting = token_setting((dir / "token").c_str());
    if (c.taken) {
      ASSERT_TRUE(setting.token) << setting.error.value_or("");
      EXPECT_TRUE(setting.token->admits("Bearer " + longest));
      EXPECT_FALSE(setting.token->admits("Bearer " + longest.substr(1)));
    } else {
      EXPECT_FALSE(setting.token);
      EXPECT_EQ(setting.error, "SILKBRIDGE_TOKEN_FILE: " + (dir / "token").string() + refused);
    }
  }
}

}  // namespace
}  // namespace silk::shell
