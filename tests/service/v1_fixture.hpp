// The real service with the real decoder, encoder and ffmpeg, started with
// the settings a /v1/ test asks for, and the means to read back what it
// answers: ffprobe's view of a file, the problem of a failure.
#pragma once

#include "testkit/audio.hpp"
#include "testkit/ffprobe_fields.hpp"
#include "testkit/http_client.hpp"
#include "testkit/service_environment.hpp"
#include "testkit/service_process.hpp"
#include "testkit/temp_dir.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace silk::testing {

using Fields = std::vector<std::pair<std::string, std::string>>;

class V1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<std::filesystem::path> served = served_ffmpeg();
    ASSERT_TRUE(served);
    served_ffmpeg_ = *served;
    std::filesystem::create_directory(work_);
    std::filesystem::create_symlink(SILKBRIDGE_DECODER, work_ / "decoder");
    std::filesystem::create_symlink(SILKBRIDGE_ENCODER, work_ / "encoder");
    std::filesystem::create_symlink(*served, work_ / "ffmpeg");
  }

  // Every request cleans up after itself: only the three links stay.
  void TearDown() override {
    if (!service_) return;
    const std::vector<std::string> links = {"decoder", "encoder", "ffmpeg"};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (entry_names(work_) != links && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(entry_names(work_), links) << service_->output();
  }

  // A script in place of one of the tools (its folder is this test's own).
  void replace_tool(const std::string& tool, const std::string& script) {
    std::filesystem::remove(work_ / tool);
    write_script(work_ / tool, script);
  }

  // Starts the service with `environment`.
  void start(ServiceEnvironment environment = {}) {
    service_ = std::make_unique<ServiceProcess>(work_, std::move(environment));
    ASSERT_TRUE(service_->wait_until_listening()) << service_->output();
  }

  static HttpResponse send(const std::string& target, const std::string& body, Fields fields = {},
                           const std::string& method = "POST") {
    HttpConnection connection;
    return connection.request(method, target, body, fields);
  }

  static std::string sample(const std::string& name) {
    return read_file(std::filesystem::path(SHARED_SAMPLES_DIR) / "generated" / name);
  }
  static bool have_samples() { return std::filesystem::is_directory(SHARED_SAMPLES_DIR); }

  // The problem of a failed answer, checked for its shape: its status, its
  // code, and the request id of the answer's header.
  static boost::json::object problem_of(const HttpResponse& answer) {
    EXPECT_EQ(answer.header("content-type"), "application/problem+json");
    boost::json::object problem;
    try {
      problem = boost::json::parse(answer.body).as_object();
    } catch (const std::exception&) {
      ADD_FAILURE() << "not a problem: " << answer.body.substr(0, 300);
      return problem;
    }
    EXPECT_EQ(problem["status"].as_int64(), answer.status);
    EXPECT_EQ(std::string(problem["request_id"].as_string()), answer.header("x-request-id"));
    EXPECT_FALSE(problem["title"].as_string().empty());
    return problem;
  }

  TempDir root_;
  std::filesystem::path work_ = root_ / "work";
  std::filesystem::path served_ffmpeg_;
  std::unique_ptr<ServiceProcess> service_;
};

}  // namespace silk::testing
