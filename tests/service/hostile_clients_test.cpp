// Clients that try to hold the service: bodies that drip, replies nobody
// reads, clients that hang up while their job waits. Each holds only what it
// really uses, for as long as it uses it, and honest requests go on.
#include "reliability_fixture.hpp"

#include <atomic>
#include <cstdlib>
#include <regex>
#include <sys/socket.h>
#include <sys/ioctl.h>

namespace silk::testing {
namespace {

using HostileClients = ReliabilityFixture;

// A connection that announces a 60 MiB body and sends a byte of it every
// 100 ms until it is dropped.
class DrippingBody {
 public:
  DrippingBody() {
    connection_.send(fmt::format("POST /silkto HTTP/1.1\r\nHost: localhost:9098\r\nContent-Length: {}\r\n\r\n{{",
                                 announced));
    dripping_ = std::async(std::launch::async, [this] {
      while (!stop_) {
        std::this_thread::sleep_for(100ms);
        connection_.send(" ");
      }
    });
  }
  DrippingBody(const DrippingBody&) = delete;
  DrippingBody& operator=(const DrippingBody&) = delete;
  ~DrippingBody() {
    stop_ = true;
    dripping_.wait();
  }

 private:
  HttpConnection connection_;
  std::atomic<bool> stop_{false};
  std::future<void> dripping_;
};

std::string raw_request_for(const std::string& route, const std::string& body) {
  return fmt::format("POST {} HTTP/1.1\r\nHost: localhost:9098\r\nContent-Length: {}\r\n\r\n", route, body.size()) +
         body;
}

// Three bodies that announce 60 MiB each and drip: under the default budget
// (128 MiB) each holds only what it sent, so a small conversion and a 12 MiB
// body are answered as usual while they drip.
TEST_F(HostileClients, DrippingBodiesHoldOnlyWhatTheySent) {
  install_scripted_tools();
  start_service();
  std::vector<std::unique_ptr<DrippingBody>> drips;
  for (int k = 0; k < 3; ++k) drips.push_back(std::make_unique<DrippingBody>());
  std::this_thread::sleep_for(300ms);

  const ScriptedKind& kind = scripted_kinds()[0];
  auto small = std::async(std::launch::async, [&] { return post(kind.route, conversion_body(kind.type, base64("small"))); });
  auto large = std::async(std::launch::async, [] { return post("/tosilk", unsupported_body(12 << 20)); });
  const bool answered = ready_within(small, 5s) && ready_within(large, 5s);
  drips.clear();  // lets the service go on, answered or not
  ASSERT_TRUE(answered) << "an honest request waited behind bodies that drip";
  EXPECT_EQ(small.get().body, base64(kind.result_tags + "small"));
  EXPECT_EQ(large.get().body, unsupported);
  expect_no_job_files();
}

// A connection that sends 57 MiB of an announced 60 MiB body at once, then
// a byte a second until it is dropped.
class StalledBody {
 public:
  static constexpr std::size_t fast_part = 57 << 20;

  StalledBody() {
    sending_ = std::async(std::launch::async, [this] {
      try {
        connection_.send(fmt::format("POST /silkto HTTP/1.1\r\nHost: localhost:9098\r\nContent-Length: {}\r\n\r\n",
                                     announced) +
                         "{" + std::string(fast_part - 1, ' '));
        while (!stop_) {
          for (int tick = 0; tick < 100 && !stop_; ++tick) std::this_thread::sleep_for(10ms);
          if (!stop_) connection_.send(" ");
        }
      } catch (const std::exception&) {
        // dropped while sending
      }
    });
  }
  StalledBody(const StalledBody&) = delete;
  StalledBody& operator=(const StalledBody&) = delete;
  ~StalledBody() {
    stop_ = true;
    ::shutdown(connection_.socket().native_handle(), SHUT_RDWR);
    sending_.wait();
  }

 private:
  HttpConnection connection_;
  std::atomic<bool> stop_{false};
  std::future<void> sending_;
};

// One figure of the admin listener's metrics; -1 when absent.
double metric(const std::string& name) {
  HttpConnection connection("127.0.0.1", admin_port);
  const HttpResponse answer = connection.request("GET", "/metrics");
  const std::regex line(fmt::format("\n{} ([0-9.e+]+)", name));
  std::smatch match;
  return std::regex_search(answer.body, match, line) ? std::stod(match[1]) : -1;
}

// The bytes of the bodies kept on disk in the working directory now.
std::uintmax_t spilled_bytes(const fs::path& work) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(work)) {
    std::error_code error;
    if (entry.path().extension() == ".upload") bytes += fs::file_size(entry.path(), error);
  }
  return bytes;
}

// Three JSON bodies sent fast and then stalled (with no least rate, so that
// they stall for as long as they like) hold disk, not the memory budget:
// their bytes are in files, the memory gauge holds little more than their
// read buffers, and a small conversion and a 12 MiB body are answered while
// they stall. Once they hang up, nothing of them is left.
TEST_F(HostileClients, BodiesStalledAfterAFastStartHoldDiskNotMemory) {
  set_environment("SILKBRIDGE_MIN_BODY_RATE", "0");
  set_environment("SILKBRIDGE_ADMIN_LISTEN", fmt::format("127.0.0.1:{}", admin_port));
  install_scripted_tools();
  start_service();
  std::vector<std::unique_ptr<StalledBody>> stalled;
  for (int k = 0; k < 3; ++k) stalled.push_back(std::make_unique<StalledBody>());
  const bool on_disk = within(60s, [&] { return spilled_bytes(work_) >= 3 * StalledBody::fast_part; });
  const double memory_held = metric("silkbridge_body_bytes_held");
  const double disk_held = metric("silkbridge_upload_disk_bytes_held");

  const ScriptedKind& kind = scripted_kinds()[0];
  auto small = std::async(std::launch::async, [&] { return post(kind.route, conversion_body(kind.type, base64("small"))); });
  auto large = std::async(std::launch::async, [] { return post("/tosilk", unsupported_body(12 << 20)); });
  const bool answered = ready_within(small, reply_limit) && ready_within(large, reply_limit);
  stalled.clear();  // lets the service go on, answered or not
  ASSERT_TRUE(on_disk) << "the stalled bodies are not on disk: " << spilled_bytes(work_) << " bytes";
  EXPECT_LE(memory_held, 4 << 20) << "the stalled bodies hold the memory budget";
  EXPECT_GE(disk_held, 3.0 * StalledBody::fast_part);
  ASSERT_TRUE(answered) << "an honest request waited behind stalled bodies";
  EXPECT_EQ(small.get().body, base64(kind.result_tags + "small"));
  EXPECT_EQ(large.get().body, unsupported);
  expect_no_job_files();
  EXPECT_TRUE(within(10s, [] { return metric("silkbridge_upload_disk_bytes_held") == 0; }));
}

// The stop cuts off a body stalled on disk, and its file goes with it.
TEST_F(HostileClients, AStopLeavesNoFileOfABodyStalledOnDisk) {
  install_scripted_tools();
  start_service();
  HttpConnection stalled;
  stalled.send(raw_request_for("/silkto", std::string(8 << 20, ' ')).substr(0, 4 << 20));
  ASSERT_TRUE(within(30s, [&] { return spilled_bytes(work_) > 2 << 20; })) << "the body is not on disk";
  set_deadline(20s);
  service().signal(SIGTERM);
  EXPECT_EQ(service().wait_for_exit(10s), 0);
  EXPECT_EQ(job_files(), std::vector<std::string>{});
}

// How a body past its first MiB is sent, and the disk budget it meets.
struct LargeBodyCase {
  const char* name;
  bool chunked;
  const char* disk_mib;  // SILKBRIDGE_UPLOAD_DISK
};

class LargeBodies : public ReliabilityFixture, public ::testing::WithParamInterface<LargeBodyCase> {};

// The body as chunks of at most 1000 KiB, so that one chunk ends past the
// first MiB.
std::string chunked(const std::string& body) {
  std::string framed;
  for (std::size_t at = 0; at < body.size(); at += 1000 << 10) {
    const std::string_view chunk = std::string_view(body).substr(at, 1000 << 10);
    framed += fmt::format("{:x}\r\n", chunk.size());
    framed.append(chunk);
    framed += "\r\n";
  }
  return framed + "0\r\n\r\n";
}

// A body past its first MiB waits on disk while it arrives (or, past the
// whole disk budget, in memory) and comes back whole: the conversion is answered byte for
// byte, and nothing is left on disk.
TEST_P(LargeBodies, AreAnsweredWhole) {
  const LargeBodyCase& c = GetParam();
  set_environment("SILKBRIDGE_UPLOAD_DISK", c.disk_mib);
  install_scripted_tools();
  start_service();
  const ScriptedKind& kind = scripted_kinds()[0];
  std::string upload(3 << 20, '\0');
  for (std::size_t i = 0; i < upload.size(); ++i) upload[i] = static_cast<char>('a' + i * 7919 % 26);
  const std::string body = conversion_body(kind.type, base64(upload));
  HttpConnection connection;
  const std::string framing =
      c.chunked ? "Transfer-Encoding: chunked\r\n" : fmt::format("Content-Length: {}\r\n", body.size());
  connection.send(fmt::format("POST {} HTTP/1.1\r\nHost: localhost:9098\r\n{}\r\n", kind.route, framing) +
                  (c.chunked ? chunked(body) : body));
  const HttpResponse answer = connection.read_response();
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(answer.body == base64(kind.result_tags + upload)) << "the body came back changed";
  expect_no_job_files();
}

INSTANTIATE_TEST_SUITE_P(SentAndKept, LargeBodies,
                         ::testing::Values(LargeBodyCase{"with_a_length_on_disk", false, "512"},
                                           LargeBodyCase{"chunked_on_disk", true, "512"},
                                           LargeBodyCase{"with_a_length_in_memory_without_disk_room", false, "1"},
                                           LargeBodyCase{"chunked_in_memory_past_the_disk_room", true, "1"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// What a body holds is held until its request is answered: under a budget
// of 1 MiB, a second body waits while the first request's tool still runs.
TEST_F(HostileClients, ABodyHoldsItsBudgetUntilItsRequestIsAnswered) {
  set_environment("SILKBRIDGE_BODY_MEMORY", "1");
  install_scripted_tools();
  start_service();
  const ScriptedKind& kind = scripted_kinds()[0];
  // 400 KiB of upload text and 512 KiB of reply: over half the budget.
  const std::string upload = command("decoder", order::held) + std::string(300 << 10, 'u');
  auto first = std::async(std::launch::async, [&] { return post(kind.route, conversion_body(kind.type, base64(upload))); });
  ASSERT_TRUE(within(20s, [&] { return tools_.calls().size() == 1; }));
  auto second = std::async(std::launch::async, [] { return post("/tosilk", unsupported_body(400 << 10)); });
  const bool waited = !ready_within(second, 1500ms);
  release_held_tools();
  ASSERT_TRUE(ready_within(first, reply_limit));
  ASSERT_TRUE(ready_within(second, reply_limit));
  EXPECT_TRUE(waited) << "the second body was taken while the first request still held its budget";
  EXPECT_EQ(first.get().body, base64(kind.result_tags + upload));
  EXPECT_EQ(second.get().body, unsupported);
  expect_no_job_files();
}

// A decoder whose result is 16 MiB for an upload starting "big", and the
// upload's first line otherwise: a reply too large for the socket buffers.
// Shell built-ins only, as a confined tool starts no process.
std::string big_result_decoder() {
  return "IFS= read -r order < \"$in\"\n"
         "if [ \"$order\" = big ]; then\n"
         "  s=zzzzzzzz; for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17; do s=$s$s; done\n"
         "  for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do printf '%s' \"$s\"; done > \"$out\"\n"
         "else printf 'PCM:%s' \"$order\" > \"$out\"; fi";
}

// A conversion whose reply of 21 MiB is never read, on a connection kept open.
std::unique_ptr<HttpConnection> unread_conversion() {
  auto connection = std::make_unique<HttpConnection>();
  connection->send(raw_request_for("/silkto", conversion_body("pcm", base64("big"))));
  return connection;
}

// Replies nobody reads hold no slot: with two slots and three such clients,
// a small conversion is answered at once.
TEST_F(HostileClients, RepliesNobodyReadsHoldNoSlot) {
  set_environment("SILKBRIDGE_JOBS", "2");
  tools_.install("decoder", big_result_decoder());
  start_service();
  std::vector<std::unique_ptr<HttpConnection>> unread;
  for (int k = 0; k < 3; ++k) unread.push_back(unread_conversion());
  ASSERT_TRUE(within(20s, [&] { return tools_.calls().size() == 3; }));
  std::this_thread::sleep_for(300ms);

  auto small = std::async(std::launch::async, [] { return post("/silkto", conversion_body("pcm", base64("small"))); });
  const bool answered = ready_within(small, 5s);
  unread.clear();
  ASSERT_TRUE(answered) << "a small conversion waited for slots held by replies nobody reads";
  EXPECT_EQ(small.get().body, base64("PCM:small"));
  expect_no_job_files();
}

// With a write time-out of 1 s, a client that reads none of its reply is
// closed soon after, and its job's files are removed while it still holds
// its end of the connection.
TEST_F(HostileClients, AClientThatReadsNothingIsClosedAndItsFilesRemoved) {
  set_environment("SILKBRIDGE_WRITE_TIMEOUT", "1");
  tools_.install("decoder", big_result_decoder());
  start_service();
  const std::unique_ptr<HttpConnection> unread = unread_conversion();
  ASSERT_TRUE(within(20s, [&] { return tools_.calls().size() == 1; }));
  ASSERT_TRUE(within(6s, [&] { return job_files().empty(); })) << "files kept for a client that reads nothing";
  EXPECT_TRUE(within(5s, [&] { return count_of(service().output(), "POST /silkto") == 1; }));

  const std::string got = unread->read_until_closed();
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_LT(got.size(), std::size_t{21} << 20) << "the whole reply came";
  expect_converted(scripted_kinds()[0], "after the time-out");
  expect_back_to_baseline();
}

// Bytes the client has received and not read yet.
std::size_t bytes_waiting(HttpConnection& connection) {
  int count = 0;
  if (::ioctl(connection.socket().native_handle(), FIONREAD, &count) != 0) return 0;
  return static_cast<std::size_t>(count);
}

// With no write time-out (0) a client may start reading as late as it likes:
// once its buffers are full the service waits, and the whole reply comes.
TEST_F(HostileClients, WithoutAWriteTimeoutALateReaderGetsTheWholeReply) {
  set_environment("SILKBRIDGE_WRITE_TIMEOUT", "0");
  tools_.install("decoder", big_result_decoder());
  start_service();
  const std::unique_ptr<HttpConnection> late = unread_conversion();
  ASSERT_TRUE(within(20s, [&] { return tools_.calls().size() == 1; }));
  // The reply has begun and fills the socket's buffers...
  ASSERT_TRUE(within(20s, [&] { return bytes_waiting(*late) >= std::size_t{64} << 10; }));
  // ...and the client leaves it there for a while, as a slow one would.
  std::this_thread::sleep_for(2s);
  const HttpResponse reply = late->read_response();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body.size(), base64(std::string(std::size_t{16} << 20, 'z')).size()) << "the reply was cut";
  EXPECT_EQ(reply.body, base64(std::string(std::size_t{16} << 20, 'z')));
  late->close();
  expect_no_job_files();
  expect_back_to_baseline();
}

// Clients that post and hang up at once while their jobs wait for the one
// slot: their jobs leave the line (the request log prints 499) and run no
// tool; the job holding the slot and later ones are served.
TEST_F(HostileClients, JobsOfClientsThatHungUpWhileWaitingRunNoTool) {
  set_environment("SILKBRIDGE_JOBS", "1");
  install_scripted_tools();
  start_service();
  const ScriptedKind& kind = scripted_kinds()[3];
  const std::string upload = command(kind.first_tool, order::held) + "holding";
  auto holding = std::async(std::launch::async, [&] { return post(kind.route, conversion_body(kind.type, base64(upload))); });
  ASSERT_TRUE(within(20s, [&] { return tools_.calls().size() == 1; }));
  constexpr int gone = 4;
  for (int k = 0; k < gone; ++k) {
    HttpConnection connection;
    connection.send(raw_request_for(kind.route, conversion_body(kind.type, base64(fmt::format("gone {}", k)))));
  }
  const bool left_while_waiting =
      within(10s, [&] { return count_of(service().output(), "499 ") == std::size_t(gone); });
  release_held_tools();
  ASSERT_TRUE(ready_within(holding, reply_limit));
  EXPECT_TRUE(left_while_waiting) << service().output();
  EXPECT_EQ(holding.get().body, base64(kind.result_tags + upload));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(tools_.calls().size(), 2u) << "a job whose client had gone ran a tool";
  expect_converted(kind, "after the hang-ups");
  expect_no_job_files();
  expect_back_to_baseline();
}

// With no bound on jobs nothing waits for a slot: a job whose client hung
// up is still caught just before its first tool. The hang-ups are certain to
// have arrived by then: their bodies wait in the socket for the budget, which
// a request with a held tool fills until it is answered.
TEST_F(HostileClients, AJobWhoseClientHungUpIsSkippedBeforeItsFirstTool) {
  set_environment("SILKBRIDGE_JOBS", "0");
  set_environment("SILKBRIDGE_BODY_MEMORY", "1");
  install_scripted_tools();
  start_service();
  const ScriptedKind& kind = scripted_kinds()[0];
  const std::string upload = command("decoder", order::held) + std::string(300 << 10, 'u');
  auto holding = std::async(std::launch::async, [&] { return post(kind.route, conversion_body(kind.type, base64(upload))); });
  ASSERT_TRUE(within(20s, [&] { return tools_.calls().size() == 1; }));
  constexpr int gone = 4;
  for (int k = 0; k < gone; ++k) {
    HttpConnection connection;
    connection.send(raw_request_for(kind.route, conversion_body(kind.type, base64(std::string(60 << 10, 'g')))));
  }
  std::this_thread::sleep_for(200ms);
  release_held_tools();
  ASSERT_TRUE(ready_within(holding, reply_limit));
  EXPECT_EQ(holding.get().body, base64(kind.result_tags + upload));
  EXPECT_TRUE(within(10s, [&] { return count_of(service().output(), "499 ") == std::size_t(gone); }))
      << service().output();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(tools_.calls().size(), 1u) << "a job whose client had gone ran a tool";
  expect_no_job_files();
}

}  // namespace
}  // namespace silk::testing
