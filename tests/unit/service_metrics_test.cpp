// The shell's metrics: requests by route and code, the admin address
// setting, the process figures from /proc and the readiness reasons.
#include "shell/service_metrics.hpp"

#include "scratch_dir.hpp"
#include "shell/http_request_counts.hpp"
#include "shell/process_figures.hpp"
#include "shell/readiness.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace silk::shell {
namespace {

// Paths are matched exactly against the routes given at construction, so "/silkto/" with its
// trailing slash is counted as "other".
TEST(HttpRequestCounts, CountsByRouteWithEveryOtherPathAsOther) {
  MetricRegistry registry;
  HttpRequestCounts counts(registry, {"/silkto", "/tosilk"});
  counts.count("/silkto", 200);
  counts.count("/silkto", 200);
  counts.count("/tosilk", 500);
  counts.count("/metrics", 404);
  counts.count("/silkto/", 307);
  counts.count("/x", 99);  // no such status: not counted
  counts.count("/x", 600);
  // Comparing the whole text also pins the order, by route and then by code: 307 comes before 404
  // although it was counted later. It shows too that 99 and 600 left no line behind.
  EXPECT_EQ(registry.exposition(),
            "# HELP silkbridge_http_requests_total HTTP requests answered on the service port, by route and "
            "status code.\n"
            "# TYPE silkbridge_http_requests_total counter\n"
            "silkbridge_http_requests_total{route=\"/silkto\",code=\"200\"} 2\n"
            "silkbridge_http_requests_total{route=\"/tosilk\",code=\"500\"} 1\n"
            "silkbridge_http_requests_total{route=\"other\",code=\"307\"} 1\n"
            "silkbridge_http_requests_total{route=\"other\",code=\"404\"} 1\n");

  // The routes are whatever the family is handed.
  MetricRegistry elsewhere;
  // "/silkto" is not among this family's routes, so its two requests end up under "other".
  HttpRequestCounts routes(elsewhere, {"/convert"});
  routes.count("/convert", 200);
  routes.count("/silkto", 200);
  routes.count("/silkto", 200);
  const std::string text = elsewhere.exposition();
  EXPECT_NE(text.find("{route=\"/convert\",code=\"200\"} 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("{route=\"other\",code=\"200\"} 2\n"), std::string::npos) << text;
}

// There are three outcomes: a refusal, an empty optional that turns the address off, and an
// address. An unset variable gives the default, while one set to an empty string turns it off.
TEST(AdminSetting, ReadsHostAndPortOrTurnsOff) {
  struct Case {
    const char* value;
    std::optional<std::string> host;
    int port;
    bool error;
  };
  // An IPv6 host needs brackets, since its own colons would blur where the port starts, so
  // "::1:9099" is refused. ":9100" is accepted with an empty host.
  const Case cases[] = {
      {nullptr, "127.0.0.1", 9099, false},
      {"", std::nullopt, 0, false},
      {"0.0.0.0:9099", "0.0.0.0", 9099, false},
      {"[::1]:19099", "::1", 19099, false},
      {":9100", "", 9100, false},
      {"localhost:9099", "localhost", 9099, false},
      {"9099", std::nullopt, 0, true},
      {"::1:9099", std::nullopt, 0, true},
      {"127.0.0.1:70000", std::nullopt, 0, true},
      {"127.0.0.1:", std::nullopt, 0, true},
      {"127.0.0.1:9x", std::nullopt, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    const auto setting = admin_setting(c.value);
    // This has to be an ASSERT: std::get below would throw if the setting held the other
    // alternative.
    ASSERT_EQ(std::holds_alternative<support::SettingRefusal>(setting), c.error);
    if (c.error) continue;
    const std::optional<ListenAddress>& address = std::get<std::optional<ListenAddress>>(setting);
    ASSERT_EQ(address.has_value(), c.host.has_value());
    if (!address) continue;
    EXPECT_EQ(address->host, *c.host);
    EXPECT_EQ(address->port, c.port);
  }
  // text() puts the brackets back around an IPv6 host, so the result can be parsed again.
  EXPECT_EQ(parse_listen_address("[::1]:9099")->text(), "[::1]:9099");
  EXPECT_EQ(parse_listen_address("127.0.0.1:9099")->text(), "127.0.0.1:9099");
}

TEST(ProcessFigures, ParsesStatWithSpacesInTheCommandName) {
  // Fields 3 to 24 of proc(5): utime 250 and stime 150 ticks, 7 threads,
  // started 1000 ticks after boot, 8 MiB virtual, 300 resident pages.
  const std::string stat =
      "42 (silk bridge) S 1 42 42 0 -1 4194560 100 0 0 0 250 150 0 0 20 0 7 0 1000 8388608 300 "
      "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 1 0 0 0 0 0\n";
  const std::string system = "cpu  1 2 3\nbtime 1700000000\nprocesses 9\n";
  // At 100 ticks a second, 250 + 150 ticks make 4 seconds of CPU time, and 1000 ticks put the
  // start 10 seconds after the btime of 1700000000. The space inside the command name would shift
  // every later field by one if the line were simply split at spaces.
  const ProcessFigures figures = parse_process_stat(stat, system, 100, 4096);
  EXPECT_DOUBLE_EQ(figures.cpu_seconds.value(), 4.0);
  EXPECT_DOUBLE_EQ(figures.threads.value(), 7);
  EXPECT_DOUBLE_EQ(figures.start_time_seconds.value(), 1700000010.0);
  EXPECT_DOUBLE_EQ(figures.virtual_bytes.value(), 8388608);
  EXPECT_DOUBLE_EQ(figures.resident_bytes.value(), 300.0 * 4096);
  // Unreadable text leaves the figure empty, which keeps it apart from a real zero.
  EXPECT_FALSE(parse_process_stat("garbage", system, 100, 4096).cpu_seconds);
}

// Live values differ from run to run, so only lower bounds are checked.
TEST(ProcessFigures, ThisProcessHasThemAll) {
  const ProcessFigures figures = read_process_figures();
  EXPECT_GT(figures.resident_bytes.value_or(0), 0);
  EXPECT_GT(figures.open_fds.value_or(0), 2);
  EXPECT_GE(figures.threads.value_or(0), 1);
  // 1.6e9 seconds falls in 2020, so a start time still counted from boot would fail here.
  EXPECT_GT(figures.start_time_seconds.value_or(0), 1.6e9);
  MetricRegistry registry;
  registry.collector(process_figures_collector());
  const std::string out = registry.exposition();
  for (const char* name : {"process_cpu_seconds_total ", "process_resident_memory_bytes ", "process_open_fds ",
                           "process_start_time_seconds ", "process_threads "}) {
    // The newline before the name and the space after it match a sample line, not the HELP and
    // TYPE lines, which begin with "#".
    EXPECT_NE(out.find(std::string("\n") + name), std::string::npos) << name;
  }
}

// The programs are looked up in the given directory afresh on each call, so one object follows the
// files as they appear.
TEST(Readiness, NamesWhatIsMissingAndTheStop) {
  unit_testing::ScratchDir dir;
  Readiness readiness({"./decoder", "./encoder"}, dir.path().string());
  // Both programs are missing here, and the first in the list is the one named.
  EXPECT_EQ(readiness.reason_not_ready(), "./decoder is missing: no such file or directory");
  testing::write_script(dir / "decoder", "exit 0");
  testing::write_file(dir / "encoder", "not a program");
  EXPECT_EQ(readiness.reason_not_ready(), "./encoder is not an executable file");
  // Only the permission counts: the file's text is still no program, yet the service is now ready.
  std::filesystem::permissions(dir / "encoder", std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  EXPECT_EQ(readiness.reason_not_ready(), std::nullopt);
  readiness.stop();
  // Stopping takes effect even though both programs are in place.
  EXPECT_EQ(readiness.reason_not_ready(), "stopping");
}

}  // namespace
}  // namespace silk::shell
