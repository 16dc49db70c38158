// /v1/ bodies go to an upload file as they arrive, holding only a read
// buffer in memory; what they hold on disk waits its turn for the disk
// budget, first come, first served; and a body cut off leaves no file.
#include "v1_fixture.hpp"

#include "testkit/eventually.hpp"

#include <fmt/format.h>

namespace silk::testing {
namespace {

using namespace std::chrono_literals;

// One figure of the admin listener's metrics (NAME or NAME{LABELS}, its
// braces and quotes as the exposition writes them); -1 when absent.
double metric(const std::string& name) {
  HttpConnection connection("127.0.0.1", admin_port);
  const HttpResponse answer = connection.request("GET", "/metrics");
  const std::string escaped = std::regex_replace(name, std::regex(R"([{}])"), R"(\$&)");
  const std::regex line(fmt::format("\n{} ([0-9.e+]+)", escaped));
  std::smatch match;
  return std::regex_search(answer.body, match, line) ? std::stod(match[1]) : -1;
}

// Whether the service's files and figures come to `condition` within 30 s.
template <class Condition>
bool settles(Condition condition) {
  return eventually(condition, 30s, 10ms);
}

// The sizes of the upload files in the working directory.
std::vector<std::uintmax_t> upload_sizes(const std::filesystem::path& work) {
  std::vector<std::uintmax_t> sizes;
  for (const auto& entry : std::filesystem::directory_iterator(work)) {
    if (entry.path().extension() == ".upload") {
      std::error_code error;
      sizes.push_back(std::filesystem::file_size(entry.path(), error));
    }
  }
  return sizes;
}

std::string head_of(const std::string& target, std::size_t length) {
  return fmt::format("POST {} HTTP/1.1\r\nHost: x\r\nContent-Length: {}\r\n\r\n", target, length);
}

class V1StreamedBody : public V1Test {
 protected:
  // The metrics are read at the admin listener's default address.
  void start_with_metrics(ServiceEnvironment environment = {}) {
    start(std::move(environment.unset("SILKBRIDGE_ADMIN_LISTEN")));
  }
};

// The /v1/ conversions are counted as the JSON routes' are: by route,
// output format, outcome (the failing step) and tool limit.
TEST_F(V1StreamedBody, ConversionsAreCountedByFormatAndOutcome) {
  if (!have_samples()) GTEST_SKIP() << "no shared samples in " << SHARED_SAMPLES_DIR;
  start_with_metrics();
  const std::string silk = sample("en-2s-tencent.silk");
  EXPECT_EQ(send("/v1/convert?to=mp3", silk).status, 200);
  EXPECT_EQ(send("/v1/convert?to=mp3", silk).status, 200);
  EXPECT_EQ(send("/v1/convert?to=silk", "#!SILK_V3 and then nothing of the sort").status, 422);
  const auto counted = [](std::string_view type, std::string_view outcome) {
    return fmt::format(R"(silkbridge_conversions_total{{route="/v1/convert",type="{}",outcome="{}",limit="none"}})",
                       type, outcome);
  };
  // A multipart body's files count one by one, the bad one as ffmpeg's failure.
  const std::string boundary = "counted-files";
  std::string body;
  for (const auto& [name, bytes] : {std::pair{"one.silk", silk}, std::pair{"two.txt", std::string(300, 'x')},
                                    std::pair{"three.silk", silk}}) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" + name + "\"\r\n\r\n" +
            bytes + "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  EXPECT_EQ(send("/v1/convert?to=mp3", body, {{"Content-Type", "multipart/form-data; boundary=" + boundary}}).status,
            200);
  EXPECT_EQ(metric(counted("mp3", "ok")), 4);
  EXPECT_EQ(metric(counted("mp3", "ffmpeg_in")), 1);
  EXPECT_EQ(metric(counted("silk", "decode")), 1);
  // Four times the 2 s message, as the JSON routes count theirs: the codec's PCM.
  EXPECT_DOUBLE_EQ(metric(R"(silkbridge_audio_seconds_total{route="/v1/convert"})"), 4 * 2.0);
}

TEST_F(V1StreamedBody, ABodyGoesToDiskAsItArrivesAndNotToMemory) {
  start_with_metrics();
  constexpr std::size_t sent = 24 << 20;
  HttpConnection connection;
  connection.send(head_of("/v1/convert?to=mp3", 48 << 20));
  connection.send(std::string(sent, 'x'));
  ASSERT_TRUE(settles([&] { return upload_sizes(work_) == std::vector<std::uintmax_t>{sent}; }))
      << "the body is not on disk as it arrives";
  // The read buffer and what came with the header, not the body.
  EXPECT_LE(metric("silkbridge_body_bytes_held"), 1 << 20);
  EXPECT_EQ(metric("silkbridge_upload_disk_bytes_held"), 48 << 20);
  connection.close();
  EXPECT_TRUE(settles([&] { return upload_sizes(work_).empty(); })) << "a body cut off left its file";
  EXPECT_TRUE(settles([&] { return metric("silkbridge_upload_disk_bytes_held") == 0; }));

  // Small bodies too: one of 1 MiB, which a JSON route would keep in memory
  // whole, goes to its upload file as it arrives.
  HttpConnection small;
  small.send(head_of("/v1/convert?to=mp3", 1 << 20));
  small.send(std::string(512 << 10, 'x'));
  EXPECT_TRUE(settles([&] { return upload_sizes(work_) == std::vector<std::uintmax_t>{512 << 10}; }))
      << "a small body is held in memory";
  small.close();
  EXPECT_TRUE(settles([&] { return upload_sizes(work_).empty(); })) << "a body cut off left its file";
}

TEST_F(V1StreamedBody, BodiesWaitForDiskRoomInArrivalOrder) {
  start_with_metrics({{"SILKBRIDGE_UPLOAD_DISK", "4"}});
  // The first holds 3 of the 4 MiB while it sends; the second (2 MiB) must
  // wait; the third (1 MiB) would fit, but comes after the second.
  HttpConnection first;
  first.send(head_of("/v1/convert?to=mp3", 3 << 20));
  first.send(std::string(1 << 20, 'x'));
  ASSERT_TRUE(settles([&] { return metric("silkbridge_upload_disk_bytes_held") == 3 << 20; }));
  HttpConnection second;
  second.send(head_of("/v1/convert?to=mp3", 2 << 20) + std::string(2 << 20, 'x'));
  ASSERT_TRUE(settles([&] { return metric("silkbridge_upload_disk_waiting") == 1; }));
  HttpConnection third;
  third.send(head_of("/v1/convert?to=mp3", 1 << 20) + std::string(1 << 20, 'x'));
  ASSERT_TRUE(settles([&] { return metric("silkbridge_upload_disk_waiting") == 2; }))
      << "the third body took room ahead of the second";
  first.close();
  for (HttpConnection* later : {&second, &third}) {
    const HttpResponse answer = later->read_response();
    EXPECT_EQ(answer.status, 415) << answer.body.substr(0, 200);
  }
}

}  // namespace
}  // namespace silk::testing
