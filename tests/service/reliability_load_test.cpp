// Many real conversions at once: every reply right, and afterwards no job
// file, child process, descriptor or thread left over.
#include "reliability_fixture.hpp"

#include <atomic>

namespace silk::testing {
namespace {

class ReliabilityLoad : public ReliabilityFixture {
 protected:
  void SetUp() override {
    ReliabilityFixture::SetUp();
    const std::optional<fs::path> ffmpeg = find_program("ffmpeg");
    if (!ffmpeg) GTEST_SKIP() << "ffmpeg is not installed";
    bench_ = std::make_unique<AudioWorkbench>(*ffmpeg);
    tone_ = make_tone_files(*bench_, 0.3);
    ASSERT_TRUE(tone_);
    ASSERT_TRUE(link_real_tools());
  }

  std::unique_ptr<AudioWorkbench> bench_;
  std::optional<ToneFiles> tone_;
};

struct RealConversion {
  std::string route;
  std::string type;
  std::string body;
  std::string result_type;  // what the reply must decode to
};

TEST_F(ReliabilityLoad, FiveHundredRealConversionsFromThirtyTwoClientsLeaveNothingBehind) {
  constexpr int request_count = 500;
  constexpr int client_count = 32;
  // Each client opens a new connection after this many requests.
  constexpr int requests_per_connection = 4;
  const std::string silk = base64(read_file(tone_->silk));
  const RealConversion conversions[] = {
      {"/silkto", "pcm", conversion_body("pcm", silk), "pcm"},
      {"/silkto", "mp3", conversion_body("mp3", silk), "mp3"},
      {"/silkto", "wav", conversion_body("wav", silk), "wav"},
      {"/tosilk", "mp3", conversion_body("mp3", base64(read_file(tone_->mp3))), "silk"},
      {"/tosilk", "wav", conversion_body("wav", base64(read_file(tone_->wav))), "silk"},
  };
  // ffmpeg takes a good tenth of a second of CPU just to start, against a
  // hundredth for the decoder: the routes running it get one request in
  // twenty each, which keeps the test quick on two cores.
  auto conversion_of = [&](int i) -> const RealConversion& {
    const int slot = i % 20;
    return slot < 16 ? conversions[0] : conversions[slot - 15];
  };
  start_service();

  std::atomic<int> next{0};
  std::atomic<int> answered{0};
  std::atomic<int> wrong{0};
  auto judge = [&](const RealConversion& conversion, const HttpResponse& reply) {
    std::string file;
    try {
      file = unbase64(reply.body);
    } catch (const std::exception&) {
      return false;
    }
    if (conversion.result_type == "pcm") return file == tone_->decoded;
    return has_format_header(file, conversion.result_type);
  };
  auto client = [&] {
    std::unique_ptr<HttpConnection> connection;
    int used = 0;
    for (int i = next++; i < request_count; i = next++) {
      const RealConversion& conversion = conversion_of(i);
      try {
        if (!connection || used++ == requests_per_connection) {
          connection = std::make_unique<HttpConnection>();
          used = 1;
        }
        const HttpResponse reply = connection->request("POST", conversion.route, conversion.body);
        ++answered;
        if (!judge(conversion, reply)) {
          ++wrong;
          ADD_FAILURE() << "request " << i << " " << conversion.route << " " << conversion.type << " got "
                        << reply.body.substr(0, 100);
        }
      } catch (const std::exception& failure) {
        ++wrong;
        connection.reset();
        ADD_FAILURE() << "request " << i << ": " << failure.what();
      }
    }
  };
  std::vector<std::future<void>> clients;
  for (int c = 0; c < client_count; ++c) clients.push_back(std::async(std::launch::async, client));
  for (std::future<void>& running : clients) running.get();

  EXPECT_EQ(answered, request_count);
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(within(20s, [&] { return logged_requests() == request_count; })) << logged_requests();
  expect_no_job_files();
  expect_back_to_baseline();
}

}  // namespace
}  // namespace silk::testing
