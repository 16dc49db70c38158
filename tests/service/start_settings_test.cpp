// A value the service cannot take, of any of its settings, stops the start
// the same way: one line, `silkbridge: NAME="value": expected ...`, exit
// status 1, and nothing served.
#include "service_fixture.hpp"

#include "testkit/environment_map.hpp"
#include "testkit/service_environment.hpp"

namespace silk::testing {
namespace {

// Runs the service once per refused setting and checks how it ends. A table pairs the variables to
// set with the exact refusal expected, and a loop launches a process for each row in a directory
// of its own, waits for its exit, then compares status, output and port. The fixture keeps every
// launched process until the test ends, under one watchdog of 240 s: 18 rows waiting at most 10 s
// each for the exit stay below it.
class StartSettings : public ServiceFixture {};

TEST_F(StartSettings, EachRefusedValueIsOneLineAndTheServiceNeverStarts) {
  struct Case {
    // The last row sets three bad values and lists SILKBRIDGE_CONFINE_TOOLS first, yet expects
    // only the SILKBRIDGE_LISTEN line, so the order written here does not decide which is told.
    Environment environment;
    std::string refusal;  // after "silkbridge: "
  };
  // Never created, so reading it must fail. The path lies in the scratch directory and is known
  // only at run time, which is why that row's refusal is put together from it.
  const std::string token_file = (root_ / "no-token").string();
  const Case cases[] = {
      {{{"SILKBRIDGE_JOBS", "two"}}, R"(SILKBRIDGE_JOBS="two": expected a whole number of jobs from 0 to 100000)"},
      {{{"SILKBRIDGE_BODY_MEMORY", "1G"}},
       R"(SILKBRIDGE_BODY_MEMORY="1G": expected a whole number of MiB from 0 to 1048576)"},
      {{{"SILKBRIDGE_READ_TIMEOUT", "-1"}},
       R"(SILKBRIDGE_READ_TIMEOUT="-1": expected a whole number of seconds from 0 to 86400)"},
      {{{"SILKBRIDGE_IDLE_TIMEOUT", "75s"}},
       R"(SILKBRIDGE_IDLE_TIMEOUT="75s": expected a whole number of seconds from 0 to 86400)"},
      {{{"SILKBRIDGE_WRITE_TIMEOUT", "86401"}},
       R"(SILKBRIDGE_WRITE_TIMEOUT="86401": expected a whole number of seconds from 0 to 86400)"},
      {{{"SILKBRIDGE_MIN_BODY_RATE", "fast"}},
       R"(SILKBRIDGE_MIN_BODY_RATE="fast": expected a whole number of bytes per second from 0 to 1073741824)"},
      {{{"SILKBRIDGE_MAX_CONNECTIONS", ""}},
       R"(SILKBRIDGE_MAX_CONNECTIONS="": expected a whole number of connections from 0 to 1048576)"},
      {{{"SILKBRIDGE_UPLOAD_DISK", "0x10"}},
       R"(SILKBRIDGE_UPLOAD_DISK="0x10": expected a whole number of MiB from 0 to 16777216)"},
      {{{"SILKBRIDGE_ADMIN_LISTEN", "nine thousand"}},
       R"(SILKBRIDGE_ADMIN_LISTEN="nine thousand": expected host:port, or nothing for no admin listener)"},
      {{{"SILKBRIDGE_LISTEN", "localhost:http"}},
       R"(SILKBRIDGE_LISTEN="localhost:http": expected host:port with a port from 1 to 65535)"},
      {{{"SILKBRIDGE_APP", "yes"}}, R"(SILKBRIDGE_APP="yes": expected 0 (no page) or 1 (the page at /v1/app))"},
      {{{"SILKBRIDGE_TOKEN_FILE", token_file}},
       "SILKBRIDGE_TOKEN_FILE=\"" + token_file +
           "\": expected a readable file holding a token of 1 to 4096 visible ASCII characters"
           " (cannot read it: no such file or directory)"},
      {{{"SILKBRIDGE_CORS_ORIGINS", "app.example.com"}},
       R"(SILKBRIDGE_CORS_ORIGINS="app.example.com": expected origins such as https://app.example.com, separated by commas, or *)"},
      {{{"SILKBRIDGE_MAX_AUDIO_SECONDS", "1h"}},
       R"(SILKBRIDGE_MAX_AUDIO_SECONDS="1h": expected a whole number of seconds from 0 to 31622400)"},
      {{{"SILKBRIDGE_TOOL_TIMEOUT", "soon"}},
       R"(SILKBRIDGE_TOOL_TIMEOUT="soon": expected a whole number of seconds from 0 to 31622400)"},
      {{{"SILKBRIDGE_TOOL_MEMORY", "1G"}},
       R"(SILKBRIDGE_TOOL_MEMORY="1G": expected a whole number of MiB from 0 to 1048576)"},
      {{{"SILKBRIDGE_CONFINE_TOOLS", "2"}}, R"(SILKBRIDGE_CONFINE_TOOLS="2": expected a whole number from 0 to 1)"},
      // Of several, the first read is told.
      {{{"SILKBRIDGE_CONFINE_TOOLS", "2"}, {"SILKBRIDGE_LISTEN", "9098"}, {"SILKBRIDGE_APP", "yes"}},
       R"(SILKBRIDGE_LISTEN="9098": expected host:port with a port from 1 to 65535)"},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.environment));
    // Drops what the row before has set; otherwise its bad value could be the one refused.
    service_environment_ = {};
    for (const auto& [name, value] : c.environment) service_environment_.set(name, value);
    // Not start_service(), which expects the service to listen and print its startup notice.
    ServiceProcess& process = launch(root_ / ("run" + std::to_string(++run)));
    // An empty optional is unequal to 1, so a run without an exit status fails here too.
    EXPECT_EQ(process.wait_for_exit(10s), 1);
    // Compared whole and after the exit: a second line, or the startup notice, fails the row.
    EXPECT_EQ(process.output(), "silkbridge: " + c.refusal + "\n");
    EXPECT_FALSE(port_listening(service_port));
  }
}

}  // namespace
}  // namespace silk::testing
