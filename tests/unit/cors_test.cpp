// SILKBRIDGE_CORS_ORIGINS as it is read: origins and "*" taken, anything
// else refused in the settings' one shape; unset or empty is off.
#include "shell/cors.hpp"

#include <gtest/gtest.h>

namespace silk::shell {
namespace {

TEST(CorsPolicy, TakesOriginsAndRefusesWhatIsNoOrigin) {
  const struct {
    const char* text;
    bool taken;
    bool enabled;
  } cases[] = {
      {nullptr, true, false},
      {"", true, false},
      {"*", true, true},
      {"https://app.example.com", true, true},
      {"https://a.example.com, http://localhost:5173", true, true},
      {"http://[::1]:8080 https://b.example", true, true},
      {"app.example.com", false, false},
      {"https://", false, false},
      {"https://a.example.com/path", false, false},
      {"https://a.example.com;evil", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "unset" : c.text);
    const auto read = CorsPolicy::from_setting(c.text);
    ASSERT_EQ(std::holds_alternative<CorsPolicy>(read), c.taken);
    if (c.taken) {
      EXPECT_EQ(std::get<CorsPolicy>(read).enabled(), c.enabled);
    } else {
      EXPECT_TRUE(std::get<support::SettingRefusal>(read).line.starts_with("SILKBRIDGE_CORS_ORIGINS=\""));
    }
  }
}

}  // namespace
}  // namespace silk::shell
