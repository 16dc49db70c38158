// "0 means no bound" for the time-outs of a connection, against the real
// service: with SILKBRIDGE_READ_TIMEOUT=0 a request that pauses in its header
// or in its body is still served when the rest comes, and with
// SILKBRIDGE_IDLE_TIMEOUT=0 an idle connection stays open for the next one.
// (SILKBRIDGE_WRITE_TIMEOUT=0: HostileClients.WithoutAWriteTimeoutALateReaderGetsTheWholeReply.)
#include "service_fixture.hpp"

#include <cstdlib>

namespace silk::testing {
namespace {

class ZeroMeansNone : public ServiceFixture {};

// A pause well past a second: what a bound of "0 s" would never let through.
constexpr auto pause = 1500ms;

TEST_F(ZeroMeansNone, NoReadTimeoutWaitsThroughAPauseInTheHeaderOrTheBody) {
  service_environment_.set("SILKBRIDGE_READ_TIMEOUT", "0");
  start_service();
  const std::string request = raw_request("POST", "/silkto", unsupported_type_body());
  struct Case {
    std::string name;
    std::size_t first_part;  // bytes sent before the pause
  };
  const Case cases[] = {
      {"a pause in the header", request.find("\r\n") + 2},
      {"a pause in the body", request.find("\r\n\r\n") + 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpConnection connection;
    connection.send(request.substr(0, c.first_part));
    EXPECT_FALSE(readable_within(connection, pause)) << "answered or closed during the pause";
    connection.send(request.substr(c.first_part));
    const HttpResponse answer = connection.read_response();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, unsupported_type);
  }
}

TEST_F(ZeroMeansNone, NoIdleTimeoutKeepsAnIdleConnectionOpen) {
  service_environment_.set("SILKBRIDGE_IDLE_TIMEOUT", "0");
  start_service();
  HttpConnection connection;
  EXPECT_EQ(connection.request("POST", "/silkto", unsupported_type_body()).body, unsupported_type);
  EXPECT_FALSE(readable_within(connection, pause)) << "an idle connection was closed";
  EXPECT_EQ(connection.request("POST", "/silkto", unsupported_type_body()).body, unsupported_type);
}

}  // namespace
}  // namespace silk::testing
