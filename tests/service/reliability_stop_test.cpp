// SIGTERM with eight conversions in flight: quick jobs are all answered
// before the exit; tools that outlast the grace are killed, and no job file
// survives either way.
#include "reliability_fixture.hpp"

namespace silk::testing {
namespace {

using ReliabilityStop = ReliabilityFixture;

constexpr std::size_t jobs_in_flight = 8;

// A conversion sent on a connection of its own; the reply, or nothing when
// the connection ended without one.
std::future<std::optional<HttpResponse>> send_conversion(const ScriptedKind& kind, const std::string& upload) {
  const std::string body = conversion_body(kind.type, base64(upload));
  return std::async(std::launch::async, [route = kind.route, body]() -> std::optional<HttpResponse> {
    try {
      return post(route, body);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  });
}

TEST_F(ReliabilityStop, ConversionsInFlightAreAllAnsweredBeforeTheExit) {
  install_scripted_tools();
  start_service();
  std::vector<std::string> uploads;
  std::vector<std::future<std::optional<HttpResponse>>> replies;
  for (std::size_t i = 0; i < jobs_in_flight; ++i) {
    const ScriptedKind& kind = scripted_kinds()[i % scripted_kinds().size()];
    uploads.push_back(command(kind.first_tool, order::held) + "job " + std::to_string(i));
    replies.push_back(send_conversion(kind, uploads.back()));
  }
  ASSERT_TRUE(within(20s, [&] { return tools_.calls().size() == jobs_in_flight; }))
      << tools_.calls().size() << " tools started";

  const auto signalled = Clock::now();
  // The grace and a few seconds: a stop that waits for nothing fails then.
  set_deadline(10s);
  service().signal(SIGTERM);
  // Every job is still in its first step when the stop begins.
  EXPECT_TRUE(within(20s, [] { return !port_listening(service_port); }));
  release_held_tools();
  const std::optional<int> status = service().wait_for_exit(10s);
  const auto stopped_after = Clock::now() - signalled;

  EXPECT_EQ(status, 0);
  // The last answer ends the wait: the 5 s grace is not used up.
  EXPECT_LT(stopped_after, 4500ms);
  for (std::size_t i = 0; i < jobs_in_flight; ++i) {
    SCOPED_TRACE("job " + std::to_string(i));
    const ScriptedKind& kind = scripted_kinds()[i % scripted_kinds().size()];
    ASSERT_EQ(replies[i].wait_for(10s), std::future_status::ready);
    const std::optional<HttpResponse> reply = replies[i].get();
    ASSERT_TRUE(reply) << "no answer";
    EXPECT_EQ(reply->body, base64(kind.result_tags + uploads[i]));
  }
  // Second steps started after the signal ran too.
  EXPECT_EQ(tools_.calls().size(), jobs_in_flight + 6);
  EXPECT_EQ(job_files(), std::vector<std::string>{});
}

TEST_F(ReliabilityStop, ToolsOutlastingTheGraceAreKilledAndTheirFilesRemoved) {
  install_scripted_tools();
  start_service();
  // Hung in the first step of some jobs and in the second of others, so
  // that the files of finished steps are there too.
  std::vector<std::future<std::optional<HttpResponse>>> replies;
  for (std::size_t i = 0; i < jobs_in_flight; ++i) {
    const ScriptedKind& kind = scripted_kinds()[i % scripted_kinds().size()];
    const std::string& hung = i % 2 == 0 ? kind.first_tool : kind.last_tool;
    replies.push_back(send_conversion(kind, command(hung, order::hang) + "job " + std::to_string(i)));
  }
  ASSERT_TRUE(within(20s, [&] { return recorded_pids().size() == jobs_in_flight; }))
      << recorded_pids().size() << " tools hung";
  const std::vector<pid_t> tools = recorded_pids();
  EXPECT_EQ(child_processes(service().pid()).size(), jobs_in_flight);
  EXPECT_FALSE(job_files().empty());

  const auto signalled = Clock::now();
  set_deadline(8s + 5s);
  service().signal(SIGTERM);
  const std::optional<int> status = service().wait_for_exit(15s);
  const auto stopped_after = Clock::now() - signalled;

  EXPECT_EQ(status, 0);
  EXPECT_GE(stopped_after, 4500ms);
  EXPECT_LE(stopped_after, 8s);
  for (const pid_t tool : tools) {
    EXPECT_TRUE(within(20s, [&] { return process_gone(tool); })) << "tool pid " << tool;
  }
  EXPECT_EQ(job_files(), std::vector<std::string>{});
  // The connections end with the process, answered or not.
  for (auto& reply : replies) EXPECT_EQ(reply.wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace silk::testing
