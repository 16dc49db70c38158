// Hostile and careless clients: oversized headers and bodies, bodies cut
// short, garbage, pipelining, clients leaving mid-job and a thousand idle
// connections. Each is answered as usual, a conversion on another connection
// is unaffected, and no thread, descriptor or memory stays behind.
#include "reliability_fixture.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <random>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace silk::testing {
namespace {

using ReliabilityClients = ReliabilityFixture;

constexpr std::size_t header_limit = 1 << 20;
constexpr std::size_t body_limit = 64 << 20;
// What the allocator may keep of 200 MiB handled: well under one big body.
constexpr long rss_margin_kib = 16 << 10;

// A plain connected socket: one descriptor, nothing else, so that a test can
// hold a thousand of them.
class RawConnection {
 public:
  RawConnection() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(service_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool connected() const { return connected_; }

  // Sends what the peer takes of `bytes`.
  void send(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Reads until `text` has arrived; false when the peer closed first.
  bool receive_until(std::string_view text) const {
    std::string got;
    char chunk[4096];
    while (got.find(text) == std::string::npos) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      got.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// The longest value one header field may have, whatever room the 1 MiB of
// the request line and headers still leaves: the HTTP parser's own limit.
constexpr std::size_t longest_field_value = 65533;

std::string request_head(const std::string& target, const std::string& extra_headers) {
  return "POST " + target + " HTTP/1.1\r\nHost: localhost:9098\r\n" + extra_headers;
}

// A POST /silkto whose request line and headers take exactly `total` bytes
// through the empty line, in fields of about a kilobyte.
std::string request_with_header_block(std::size_t total) {
  const std::string body = conversion_body("x", "");
  std::string raw = request_head("/silkto", fmt::format("Content-Length: {}\r\n", body.size()));
  for (int n = 0; raw.size() + 2 < total; ++n) {
    const std::string name = fmt::format("X-Filler-{}: ", n);
    const std::size_t left = total - 2 - raw.size();
    const std::size_t line = left < 1100 ? left : 1000;
    raw += name + std::string(line - name.size() - 2, 'a') + "\r\n";
  }
  return raw + "\r\n" + body;
}

std::string garbage(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() % 256);
  bytes[0] = '\x01';  // never a method's first character
  return bytes + "\r\n\r\n";
}

// Reads one answer, or gives status 0 when the connection broke.
HttpResponse answer_on(HttpConnection& connection) {
  try {
    return connection.read_response();
  } catch (const std::exception&) {
    return {};
  }
}

struct HostileCase {
  std::string name;
  std::function<void()> act;  // talks to the service and checks its answers
};

// Each case runs while a slow conversion goes on over another connection.
TEST_F(ReliabilityClients, HostileRequestsDisturbNoOtherClient) {
  install_scripted_tools();
  start_service();
  const std::vector<HostileCase> cases = {
      {"request line and headers of exactly 1 MiB",
       [] {
         HttpConnection connection;
         connection.send(request_with_header_block(header_limit));
         EXPECT_EQ(answer_on(connection).body, unsupported);
       }},
      {"request line and headers one byte over 1 MiB",
       [] {
         HttpConnection connection;
         connection.send(request_with_header_block(header_limit + 1));
         const HttpResponse answer = answer_on(connection);
         EXPECT_EQ(answer.status, 431);
         EXPECT_TRUE(connection.peer_closed());
       }},
      {"one field value of 65,533 bytes, and of one byte more",
       [] {
         for (const std::size_t size : {longest_field_value, longest_field_value + 1}) {
           const std::string body = conversion_body("x", "");
           HttpConnection connection;
           connection.send(request_head("/silkto", fmt::format("X-Long: {}\r\nContent-Length: {}\r\n\r\n{}",
                                                               std::string(size, 'a'), body.size(), body)));
           const HttpResponse answer = answer_on(connection);
           if (size == longest_field_value) {
             EXPECT_EQ(answer.body, unsupported);
           } else {
             EXPECT_EQ(answer.status, 431);
             EXPECT_TRUE(connection.peer_closed());
           }
         }
       }},
      {"body stopping half way, then the client leaves",
       [] {
         HttpConnection connection;
         connection.send(request_head("/silkto", "Content-Length: 1000\r\n\r\n") + std::string(500, '{'));
         connection.close();
       }},
      {"garbage bytes",
       [] {
         HttpConnection connection;
         connection.send(garbage(2000));
         EXPECT_EQ(answer_on(connection).status, 400);
         EXPECT_TRUE(connection.peer_closed());
       }},
      {"pipelined conversions",
       [] {
         std::string pipeline;
         for (const ScriptedKind& kind : scripted_kinds()) {
           const std::string body = conversion_body(kind.type, base64("piped " + kind.type));
           pipeline += request_head(kind.route, fmt::format("Content-Length: {}\r\n\r\n", body.size())) + body;
         }
         HttpConnection connection;
         connection.send(pipeline);
         for (const ScriptedKind& kind : scripted_kinds()) {
           EXPECT_EQ(answer_on(connection).body, base64(kind.result_tags + "piped " + kind.type));
         }
       }},
      {"body of 64 MiB and one byte, sent whole",
       [] {
         HttpConnection connection;
         connection.send(request_head("/silkto", fmt::format("Content-Length: {}\r\n\r\n", body_limit + 1)));
         std::thread sender([&connection] {
           const std::string block(1 << 20, 'a');
           const int fd = connection.socket().native_handle();
           for (std::size_t sent = 0; sent <= body_limit; sent += block.size()) {
             if (::send(fd, block.data(), block.size(), MSG_NOSIGNAL) <= 0) return;
           }
         });
         const HttpResponse answer = answer_on(connection);
         sender.join();
         EXPECT_EQ(answer.status, 413);
         EXPECT_TRUE(connection.peer_closed());
       }},
  };

  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    hold_tools_again();
    const std::size_t calls_before = tools_.calls().size();
    std::future<void> other = std::async(std::launch::async, [&] {
      expect_converted(scripted_kinds()[1], command("decoder", order::held) + "beside " + c.name);
    });
    // The hostile client comes while the other job is in its first step.
    EXPECT_TRUE(within(20s, [&] { return tools_.calls().size() > calls_before; }));
    c.act();
    release_held_tools();
    other.get();
    expect_back_to_baseline();
  }
  expect_no_job_files();
}

// The job goes on without its client: every step runs, its files are
// removed, and it is logged.
TEST_F(ReliabilityClients, ClientsLeavingDuringJobsLeaveTheJobsToFinish) {
  install_scripted_tools();
  start_service();
  std::vector<std::unique_ptr<HttpConnection>> leaving;
  for (const ScriptedKind& kind : scripted_kinds()) {
    leaving.push_back(std::make_unique<HttpConnection>());
    const std::string body = conversion_body(kind.type, base64(command(kind.first_tool, order::held) + "gone"));
    leaving.back()->send(request_head(kind.route, fmt::format("Content-Length: {}\r\n\r\n", body.size())) + body);
  }
  ASSERT_TRUE(within(20s, [&] { return tools_.calls().size() == scripted_kinds().size(); }));
  leaving.clear();
  release_held_tools();

  // Four of the five have a second step.
  EXPECT_TRUE(within(20s, [&] { return tools_.calls().size() == scripted_kinds().size() + 4; }))
      << tools_.calls().size();
  EXPECT_TRUE(within(20s, [&] { return logged_requests() == scripted_kinds().size(); }));
  expect_no_job_files();
  for (const ScriptedKind& kind : scripted_kinds()) expect_converted(kind, "after the leavers");
  expect_back_to_baseline();
}

// Every idle connection holds a thread; conversions still get theirs, and
// closing the idle ones gives everything back.
TEST_F(ReliabilityClients, AThousandIdleConnectionsDoNotStopConversions) {
  constexpr std::size_t idle_count = 1000;
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_max < 3 * idle_count) GTEST_SKIP() << "descriptor limit " << files.rlim_max;
  if (files.rlim_cur < 3 * idle_count) {
    files.rlim_cur = files.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  }
  install_scripted_tools();
  start_service();

  std::vector<std::unique_ptr<RawConnection>> idle;
  const std::string body = conversion_body("x", "");
  const std::string served_once =
      request_head("/silkto", fmt::format("Content-Length: {}\r\n\r\n", body.size())) + body;
  for (std::size_t i = 0; i < idle_count; ++i) {
    idle.push_back(std::make_unique<RawConnection>());
    ASSERT_TRUE(idle.back()->connected()) << "connection " << i;
    // Half stay silent; half are left idle after one answer.
    if (i % 2 == 1) {
      idle.back()->send(served_once);
      ASSERT_TRUE(idle.back()->receive_until(unsupported)) << "connection " << i;
    }
  }
  EXPECT_TRUE(within(30s, [&] { return figures().threads >= baseline_.threads + static_cast<long>(idle_count); }))
      << describe(figures());

  std::vector<std::future<void>> converting;
  for (int client = 0; client < 4; ++client) {
    converting.push_back(std::async(std::launch::async, [&, client] {
      for (const ScriptedKind& kind : scripted_kinds()) {
        expect_converted(kind, fmt::format("client {} among the idle", client));
      }
    }));
  }
  for (std::future<void>& running : converting) running.get();
  // The idle ones were kept, silent or not.
  for (std::size_t i : {std::size_t{0}, std::size_t{1}, idle_count - 1}) {
    idle[i]->send(served_once);
    EXPECT_TRUE(idle[i]->receive_until(unsupported)) << "connection " << i;
  }

  idle.clear();
  expect_no_job_files();
  expect_back_to_baseline(30s);
}

// With its descriptors used up the service cannot accept: it says so, waits
// longer each time, and serves again as soon as descriptors come free.
TEST_F(ReliabilityClients, RunningOutOfDescriptorsOnlyDelaysNewConnections) {
  constexpr rlim_t service_descriptors = 48;
  constexpr std::size_t idle_count = 64;
  install_scripted_tools();
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  // This process holds the idle connections and all it had before.
  const rlim_t own_limit = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 1024));
  files.rlim_cur = service_descriptors;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  start_service();  // inherits the low limit
  files.rlim_cur = own_limit;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);

  std::vector<std::unique_ptr<RawConnection>> idle;
  for (std::size_t i = 0; i < idle_count; ++i) {
    idle.push_back(std::make_unique<RawConnection>());
    ASSERT_TRUE(idle.back()->connected()) << "connection " << i << ": " << std::strerror(errno);
  }
  // Each failure is printed; the pause before the next try doubles. The
  // count of open descriptors cannot show the limit: a thread waiting in
  // accept(2), as the admin listener's does, holds a number not yet open.
  for (const char* pause : {"5ms", "10ms", "20ms"}) {
    EXPECT_TRUE(service().wait_for_output(
        fmt::format("\n[HTTP Server] http: Accept error: accept tcp [::]:9098: too many open files; "
                    "retrying in {}\n",
                    pause)))
        << pause;
  }
  std::future<void> waiting = std::async(std::launch::async, [&] {
    expect_converted(scripted_kinds()[1], "waited for a descriptor");
  });
  EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);

  idle.clear();
  waiting.get();
  EXPECT_TRUE(service().running());
  for (const ScriptedKind& kind : scripted_kinds()) expect_converted(kind, "descriptors back");
  expect_no_job_files();
  expect_back_to_baseline();
}

// Bodies at and over the limit are held whole in memory for a moment; all
// of it goes back once they are answered.
TEST_F(ReliabilityClients, MemoryComesBackAfterBodiesAtAndOverTheLimit) {
  install_scripted_tools();
  start_service();
  expect_converted(scripted_kinds()[0], "warming up");
  const long before = figures().rss_kib;

  std::future<void> other = std::async(std::launch::async, [&] {
    expect_converted(scripted_kinds()[3], command("ffmpeg", order::held) + "beside the big bodies");
  });
  EXPECT_TRUE(within(20s, [&] { return tools_.calls().size() == 2; })) << "the other job did not start";
  {
    // Served: the body binds, its type is refused.
    const std::string start = R"({"type":"x","file":")";
    std::string body = start + std::string((body_limit - start.size() - 2) / 4 * 4, 'A') + "\"}";
    body.resize(body_limit, ' ');
    HttpConnection connection;
    EXPECT_EQ(connection.request("POST", "/silkto", body).body, unsupported);
  }
  {
    // Refused once the chunks pass the limit.
    HttpConnection connection;
    connection.send(request_head("/tosilk", "Transfer-Encoding: chunked\r\n\r\n"));
    std::thread sender([&connection] {
      const std::string chunk = fmt::format("{:x}\r\n{}\r\n", 1 << 20, std::string(1 << 20, 'a'));
      const int fd = connection.socket().native_handle();
      for (std::size_t sent = 0; sent <= body_limit + (2 << 20); sent += 1 << 20) {
        if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) return;
      }
    });
    const HttpResponse answer = answer_on(connection);
    sender.join();
    EXPECT_EQ(answer.status, 413);
  }
  release_held_tools();
  other.get();
  expect_back_to_baseline();

  if (!resident_memory_is_telling) return;
  long after = 0;
  EXPECT_TRUE(within(20s, [&] {
    after = figures().rss_kib;
    return after - before <= rss_margin_kib;
  })) << "resident " << before << " KiB before, " << after << " KiB after";
}

}  // namespace
}  // namespace silk::testing
