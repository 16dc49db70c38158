// What a client may hold over time: a body must keep a least rate once its
// grace is over, connections are capped (idle ones make room first, the
// admin port keeps a share of its own), and the memory such clients made
// the service take comes back once they have gone.
#include "reliability_fixture.hpp"

#include <poll.h>
#include <sys/socket.h>

namespace silk::testing {
namespace {

using ConnectionBounds = ReliabilityFixture;

std::string post_head(std::size_t length) {
  return fmt::format("POST /silkto HTTP/1.1\r\nHost: localhost:9098\r\nContent-Length: {}\r\n\r\n", length);
}

// Whether the service has answered or closed the connection within `limit`.
bool readable_within(HttpConnection& connection, std::chrono::milliseconds limit) {
  pollfd waiting{connection.socket().native_handle(), POLLIN, 0};
  return ::poll(&waiting, 1, static_cast<int>(limit.count())) > 0;
}

bool still_open(HttpConnection& connection) {
  char byte = 0;
  return !readable_within(connection, 0ms) ||
         ::recv(connection.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

// Sends `fast` bytes of a 60 MiB body at once, then a byte every 0.5 s
// until it is dropped or cut: a client that banks a fast start and stalls.
class FastThenStalledBody {
 public:
  explicit FastThenStalledBody(std::size_t fast) : started_(std::chrono::steady_clock::now()) {
    connection_.send(post_head(announced) + "{" + std::string(fast - 1, ' '));
    dripping_ = std::async(std::launch::async, [this] {
      while (!stop_) {
        std::this_thread::sleep_for(500ms);
        if (::send(connection_.socket().native_handle(), " ", 1, MSG_NOSIGNAL) <= 0) return;
      }
    });
  }
  FastThenStalledBody(const FastThenStalledBody&) = delete;
  FastThenStalledBody& operator=(const FastThenStalledBody&) = delete;
  ~FastThenStalledBody() {
    stop_ = true;
    dripping_.wait();
  }

  // What the service answered, and how long after the start it closed.
  std::pair<std::string, std::chrono::steady_clock::duration> answer() {
    std::string answer = connection_.read_until_closed();
    return {answer, std::chrono::steady_clock::now() - started_};
  }

 private:
  std::chrono::steady_clock::time_point started_;
  HttpConnection connection_;
  std::atomic<bool> stop_{false};
  std::future<void> dripping_;
};

// At the defaults (240 bytes/s over 5 s, after a grace of 5 s): 8 MiB sent
// at once and then two bytes a second bank no credit and are cut with 408
// once the fast bytes have left the window; an honest uplink of 1500 bytes
// every 2 s (750 bytes/s, in bursts) is served, for longer than the grace
// and the window together.
TEST_F(ConnectionBounds, ABodyBelowTheLeastRateIsCutWhileAnHonestSlowUplinkIsKept) {
  install_scripted_tools();
  start_service();
  set_deadline(60s);
  auto honest = std::async(std::launch::async, [] {
    const std::string body = unsupported_body(12000);
    HttpConnection connection;
    connection.send(post_head(body.size()));
    for (std::size_t at = 0; at < body.size(); at += 1500) {
      connection.send(body.substr(at, 1500));
      std::this_thread::sleep_for(2s);
    }
    return connection.read_response().body;
  });
  FastThenStalledBody stalled(8 << 20);
  const auto [answer, closed_after] = stalled.answer();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 408 Request Timeout\r\n")) << answer;
  EXPECT_GE(closed_after, 5s) << "cut within its grace";
  EXPECT_LT(closed_after, 20s) << "a fast start kept a stalled body for longer than one window";
  EXPECT_TRUE(within(5s, [&] {
    return service().output().find("408 127.0.0.1:") != std::string::npos &&
           service().output().find("POST /silkto: request body stalled or below 240 bytes/s; closed") !=
               std::string::npos;
  })) << service().output();
  EXPECT_EQ(honest.get(), unsupported) << "an honest slow uplink was cut";
  expect_back_to_baseline();
}

// Under a 16 MiB budget two clients send 12 MiB each of 60 MiB and stall:
// they hold the whole budget only until the least rate cuts them, and an
// honest 12 MiB body behind them is then answered (without the rate it
// would wait for the read time-out, a minute).
TEST_F(ConnectionBounds, StalledBodiesGiveTheBudgetBackToTheBodiesBehindThem) {
  set_environment("SILKBRIDGE_BODY_MEMORY", "16");
  install_scripted_tools();
  start_service();
  set_deadline(90s);
  std::vector<std::unique_ptr<FastThenStalledBody>> stalled;
  for (int k = 0; k < 2; ++k) stalled.push_back(std::make_unique<FastThenStalledBody>(12 << 20));
  std::this_thread::sleep_for(300ms);
  auto honest = std::async(std::launch::async, [] { return post("/tosilk", unsupported_body(12 << 20)); });
  const bool answered = honest.wait_for(30s) == std::future_status::ready;
  stalled.clear();
  ASSERT_TRUE(answered) << "an honest body waited behind stalled ones past their least rate";
  EXPECT_EQ(honest.get().body, unsupported);
  expect_back_to_baseline();
}

// With a cap of 20 the service port takes 12. Twelve idle connections (six
// after a request, six never used) make room for a newcomer: the one idle
// longest is closed, the rest stay open, and the thread count never passes
// the cap. Twelve connections inside a request make newcomers wait in the
// backlog, answered once one of them leaves.
TEST_F(ConnectionBounds, PastTheCapTheLongestIdleConnectionMakesRoomAndBusyOnesMakeNewcomersWait) {
  set_environment("SILKBRIDGE_MAX_CONNECTIONS", "20");
  install_scripted_tools();
  start_service();
  set_deadline(120s);
  const long at_most = baseline_.threads + 12;
  std::vector<std::unique_ptr<HttpConnection>> idle;
  for (int k = 0; k < 6; ++k) {
    idle.push_back(std::make_unique<HttpConnection>());
    EXPECT_EQ(idle.back()->request("POST", "/silkto", unsupported_body(64)).body, unsupported);
  }
  for (int k = 0; k < 6; ++k) idle.push_back(std::make_unique<HttpConnection>());
  ASSERT_TRUE(within(10s, [&] { return figures().threads == at_most; }))
      << describe(figures()) << "; at the start " << describe(baseline_);

  auto newcomer = std::async(std::launch::async, [] { return post("/silkto", unsupported_body(64)); });
  ASSERT_EQ(newcomer.wait_for(20s), std::future_status::ready) << "no idle connection made room";
  EXPECT_EQ(newcomer.get().body, unsupported);
  EXPECT_TRUE(readable_within(*idle[0], 5s));
  EXPECT_EQ(idle[0]->read_until_closed(), "") << "the connection idle longest was not the one closed";
  for (std::size_t k = 1; k < idle.size(); ++k) EXPECT_TRUE(still_open(*idle[k])) << "connection " << k;
  EXPECT_LE(figures().threads, at_most);
  idle.clear();
  expect_back_to_baseline();

  std::vector<std::unique_ptr<HttpConnection>> busy;
  for (int k = 0; k < 12; ++k) {
    busy.push_back(std::make_unique<HttpConnection>());
    busy.back()->send(post_head(100) + "{\"type\"");
  }
  ASSERT_TRUE(within(10s, [&] { return figures().threads == at_most; }))
      << describe(figures()) << "; at the start " << describe(baseline_);
  auto waiting = std::async(std::launch::async, [] { return post("/silkto", unsupported_body(64)); });
  EXPECT_EQ(waiting.wait_for(1500ms), std::future_status::timeout) << "answered past the cap";
  EXPECT_LE(figures().threads, at_most);
  busy.front()->close();
  ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready) << "a newcomer still waited once there was room";
  EXPECT_EQ(waiting.get().body, unsupported);
  busy.clear();
  expect_back_to_baseline();
}

// The admin port's share: with the service port full of busy connections
// and more idle admin connections than its share, probes are still
// answered, and the admin port holds no more than its eight.
TEST_F(ConnectionBounds, TheAdminPortAnswersItsProbesWithinItsOwnShare) {
  set_environment("SILKBRIDGE_MAX_CONNECTIONS", "20");
  install_scripted_tools();
  start_service();
  set_deadline(120s);
  std::vector<std::unique_ptr<HttpConnection>> busy;
  for (int k = 0; k < 12; ++k) {
    busy.push_back(std::make_unique<HttpConnection>());
    busy.back()->send(post_head(100) + "{\"type\"");
  }
  std::vector<std::unique_ptr<HttpConnection>> idle_admin;
  for (int k = 0; k < 10; ++k) idle_admin.push_back(std::make_unique<HttpConnection>("127.0.0.1", admin_port));
  for (const char* probe : {"/livez", "/readyz", "/metrics"}) {
    SCOPED_TRACE(probe);
    auto answer = std::async(std::launch::async, [probe] {
      HttpConnection connection("127.0.0.1", admin_port);
      return connection.request("GET", probe).status;
    });
    ASSERT_EQ(answer.wait_for(20s), std::future_status::ready) << "a probe waited";
    EXPECT_EQ(answer.get(), 200);
  }
  EXPECT_LE(figures().threads, baseline_.threads + 12 + 8);
  busy.clear();
  idle_admin.clear();
  expect_back_to_baseline();
}

// Forty requests of a 1 MiB header of empty fields and three bodies sent
// fast to 20 MiB, all stalled, take hundreds of MiB; once their clients
// have gone, resident memory is back within 16 MiB of where it was.
TEST_F(ConnectionBounds, MemoryComesBackAfterHeaderFieldsAndStalledBodies) {
  if (!resident_memory_is_telling) GTEST_SKIP() << "a sanitizer build holds freed memory back";
  install_scripted_tools();
  // A disk budget smaller than one body: the bodies stay in memory, as any
  // body larger than the budget does, instead of going to their files.
  set_environment("SILKBRIDGE_UPLOAD_DISK", "1");
  start_service();
  expect_converted(scripted_kinds()[0], "warming up");
  const long before = figures().rss_kib;
  std::string fields;
  while (fields.size() + 64 < (1 << 20)) fields += "a:\r\n";
  {
    std::vector<std::unique_ptr<HttpConnection>> clients;
    for (int k = 0; k < 40; ++k) {
      clients.push_back(std::make_unique<HttpConnection>());
      clients.back()->send("POST /silkto HTTP/1.1\r\n" + fields + "Content-Length: 100\r\n\r\n{");
    }
    for (int k = 0; k < 3; ++k) {
      clients.push_back(std::make_unique<HttpConnection>());
      clients.back()->send(post_head(announced) + std::string(20 << 20, ' '));
    }
    within(20s, [&] { return figures().rss_kib - before > (100 << 10); });
  }
  expect_back_to_baseline();
  long after = 0;
  EXPECT_TRUE(within(20s, [&] {
    after = figures().rss_kib;
    return after - before <= 16 << 10;
  })) << "resident " << before << " KiB before, " << after << " KiB after";
}

}  // namespace
}  // namespace silk::testing
