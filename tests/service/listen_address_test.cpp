// SILKBRIDGE_LISTEN: by default port 9098 is served on every address (IPv6
// and IPv4); named, on that address alone. The start-up notice is the same
// either way, and a value that is not host:port stops the start.
#include "service_fixture.hpp"

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace silk::testing {
namespace {

// Whether a TCP connection to host (an IPv4 or IPv6 literal) and port 9098
// is accepted; a refusal on loopback comes at once.
bool accepts_connections(const std::string& host) {
  sockaddr_storage address{};
  socklen_t length = 0;
  if (host.find(':') == std::string::npos) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<std::uint16_t>(service_port));
    if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) != 1) return false;
    length = sizeof v4;
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<std::uint16_t>(service_port));
    if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) != 1) return false;
    length = sizeof v6;
  }
  const int socket = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), length) == 0;
  ::close(socket);
  return connected;
}

class ListenAddress : public ServiceFixture {};

TEST_F(ListenAddress, ServesEveryAddressByDefaultAndOnlyTheOneNamed) {
  struct Case {
    const char* setting;  // nullptr: unset
    std::vector<std::string> served;
    std::vector<std::string> not_served;
  };
  const Case cases[] = {
      {nullptr, {"127.0.0.1", "127.0.0.2", "::1"}, {}},
      {"", {"127.0.0.1", "127.0.0.2", "::1"}, {}},
      {":9098", {"127.0.0.1", "127.0.0.2", "::1"}, {}},
      {"127.0.0.1:9098", {"127.0.0.1"}, {"127.0.0.2", "::1"}},
      {"127.0.0.2:9098", {"127.0.0.2"}, {"127.0.0.1", "::1"}},
      {"[::1]:9098", {"::1"}, {"127.0.0.1", "127.0.0.2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting == nullptr ? "(unset)" : c.setting);
    if (c.setting == nullptr) {
      service_environment_.unset("SILKBRIDGE_LISTEN");
    } else {
      service_environment_.set("SILKBRIDGE_LISTEN", c.setting);
    }
    ServiceProcess& process = start_service();
    EXPECT_EQ(process.output(), startup_notice);
    for (const std::string& host : c.served) {
      HttpConnection connection(host);
      EXPECT_EQ(connection.request("POST", "/silkto", unsupported_type_body()).body, unsupported_type) << host;
    }
    for (const std::string& host : c.not_served) EXPECT_FALSE(accepts_connections(host)) << host;
    process.signal(SIGTERM);
    EXPECT_EQ(process.wait_for_exit(10s), 0);
    ASSERT_FALSE(port_in_use(service_port));
  }
}

TEST_F(ListenAddress, AValueThatIsNotHostAndPortStopsTheStart) {
  for (const char* setting : {"9098", "127.0.0.1:0", "localhost:http"}) {
    SCOPED_TRACE(setting);
    service_environment_.set("SILKBRIDGE_LISTEN", setting);
    ServiceProcess& process = launch(work_);
    EXPECT_EQ(process.wait_for_exit(10s), 1);
    EXPECT_NE(process.output().find("SILKBRIDGE_LISTEN=\"" + std::string(setting) +
                                    "\": expected host:port with a port from 1 to 65535"),
              std::string::npos)
        << process.output();
    EXPECT_FALSE(port_in_use(service_port));
  }
}

}  // namespace
}  // namespace silk::testing
