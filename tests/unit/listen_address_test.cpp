// The service port's address setting, SILKBRIDGE_LISTEN: every address on
// port 9098 unless it names one.
#include "shell/listen_address.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace silk::shell {
namespace {

// Each raw value goes through service_listen_setting, which answers with either a ListenAddress or
// a refusal; the table gives the host and port wanted, or no host where a refusal is due.
TEST(ServiceListenSetting, TakesHostAndPortWithEveryAddressOnPort9098ByDefault) {
  struct Case {
    const char* value;
    std::optional<std::string> host;  // none: refused
    int port;
  };
  const Case cases[] = {
      {nullptr, "", 9098},
      {"", "", 9098},
      {"127.0.0.1:9098", "127.0.0.1", 9098},
      {"[::1]:9100", "::1", 9100},
      {":9200", "", 9200},
      {"localhost:9098", "localhost", 9098},
      {"127.0.0.1:0", std::nullopt, 0},
      {"127.0.0.1", std::nullopt, 0},
      {"9098", std::nullopt, 0},
      {"::1:9098", std::nullopt, 0},
      {"127.0.0.1:65536", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    const auto setting = service_listen_setting(c.value);
    const auto* address = std::get_if<ListenAddress>(&setting);
    // Past this assertion a null address means that a refusal was expected, so *c.host below is
    // read only where the row has one.
    ASSERT_EQ(address != nullptr, c.host.has_value());
    if (address == nullptr) continue;
    EXPECT_EQ(address->host, *c.host);
    EXPECT_EQ(address->port, c.port);
  }
  // std::get throws if the value was accepted after all, so this also fails when there is no
  // refusal.
  EXPECT_EQ(std::get<support::SettingRefusal>(service_listen_setting("9098")).line,
            "SILKBRIDGE_LISTEN=\"9098\": expected host:port with a port from 1 to 65535");
}

}  // namespace
}  // namespace silk::shell
