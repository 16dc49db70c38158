// The line of jobs waiting for a slot, against the real service: clients
// that hang up while their jobs wait leave the line from any place, one after
// another in any order, and the jobs that stay, and those that arrive later,
// still get their turn.
#include "reliability_fixture.hpp"

#include <cstdlib>
#include <future>
#include <poll.h>

namespace silk::testing {
namespace {

using WaitingLine = ReliabilityFixture;

// The service's own count of jobs waiting for a slot.
std::optional<long> jobs_waiting() {
  try {
    HttpConnection admin("127.0.0.1", admin_port);
    const std::string metrics = admin.request("GET", "/metrics").body;
    const std::string name = "\nsilkbridge_jobs_waiting ";
    const std::size_t at = metrics.find(name);
    if (at == std::string::npos) return std::nullopt;
    return std::stol(metrics.substr(at + name.size()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Whether the service answered (or closed) the connection within `limit`.
bool answered_within(HttpConnection& connection, std::chrono::milliseconds limit) {
  pollfd waiting{connection.socket().native_handle(), POLLIN, 0};
  return ::poll(&waiting, 1, static_cast<int>(limit.count())) > 0;
}

// One slot, held by a job whose tool waits for the test. Behind it clients
// queue one at a time; those marked to go hang up, one by one in the order
// given, each seen leaving (499) before the next. Then more clients arrive,
// the held tool is let go, and every client still there is answered.
TEST_F(WaitingLine, ClientsThatHangUpFromAnyPlaceInTheLineLeaveItMoving) {
  struct Case {
    std::string name;
    std::string line;     // w: waits for its answer, g: hangs up
    std::string leaving;  // the positions (1-based digits in `line`) in the order they hang up
    int later;            // clients arriving after the hang-ups
  };
  const Case cases[] = {
      {"two in the middle, the back one first", "wggw", "32", 1},
      {"two at the tail, then one more arrives", "wgg", "23", 1},
      {"the head, then the tail, a stayer between", "gwg", "13", 1},
      {"every second one, from the back", "gwgwg", "531", 2},
  };
  set_environment("SILKBRIDGE_JOBS", "1");
  set_environment("SILKBRIDGE_ADMIN_LISTEN", fmt::format("127.0.0.1:{}", admin_port));
  install_scripted_tools();
  start_service();
  const ScriptedKind& kind = scripted_kinds()[0];
  std::size_t hang_ups = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hold_tools_again();
    tools_.clear_records();
    const std::string held_upload = command(kind.first_tool, order::held) + "holding";
    auto holding =
        std::async(std::launch::async, [&] { return post(kind.route, conversion_body(kind.type, base64(held_upload))); });
    ASSERT_TRUE(within(20s, [&] { return tools_.calls().size() == 1; }));

    std::vector<std::unique_ptr<HttpConnection>> queued;
    std::vector<std::string> uploads;
    const auto queue_client = [&](std::string upload) {
      const std::string body = conversion_body(kind.type, base64(upload));
      uploads.push_back(std::move(upload));
      queued.push_back(std::make_unique<HttpConnection>());
      queued.back()->send(fmt::format("POST {} HTTP/1.1\r\nHost: localhost:9098\r\nConnection: close\r\n"
                                      "Content-Length: {}\r\n\r\n{}",
                                      kind.route, body.size(), body));
    };
    for (std::size_t place = 1; place <= c.line.size(); ++place) {
      queue_client(fmt::format("client {}", place));
      ASSERT_TRUE(within(10s, [&] { return jobs_waiting() == static_cast<long>(place); }))
          << "client " << place << " never joined the line";
    }
    for (const char digit : c.leaving) {
      const std::size_t place = static_cast<std::size_t>(digit - '0');
      queued[place - 1]->close();
      ++hang_ups;
      ASSERT_TRUE(within(10s, [&] { return count_of(service().output(), "499 ") == hang_ups; }))
          << "client " << place << " hung up but stayed in the line";
    }
    const long left = static_cast<long>(c.line.size() - c.leaving.size());
    ASSERT_EQ(jobs_waiting(), left);
    for (int k = 0; k < c.later; ++k) {
      queue_client(fmt::format("later {}", k));
      ASSERT_TRUE(within(10s, [&] { return jobs_waiting() == left + k + 1; }));
    }

    release_held_tools();
    ASSERT_TRUE(within(reply_limit, [&] { return holding.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(holding.get().body, base64(kind.result_tags + held_upload));
    // The clients still there are served, each in its turn; a line stuck on
    // a ticket given up leaves them waiting, and the deadline says so.
    for (std::size_t k = 0; k < queued.size(); ++k) {
      const bool gone = k < c.line.size() && c.line[k] == 'g';
      if (gone) continue;
      SCOPED_TRACE(uploads[k]);
      ASSERT_TRUE(answered_within(*queued[k], 20s))
          << "still waiting; " << jobs_waiting().value_or(-1) << " in the line";
      const HttpResponse answer = queued[k]->read_response();
      EXPECT_EQ(answer.body, base64(kind.result_tags + uploads[k]));
    }
    EXPECT_EQ(tools_.calls().size(), 1 + left + static_cast<std::size_t>(c.later)) << "a client that hung up had its tool run";
    EXPECT_EQ(jobs_waiting(), 0);
  }
  expect_no_job_files();
  expect_back_to_baseline();
}

}  // namespace
}  // namespace silk::testing
