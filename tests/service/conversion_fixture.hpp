// The real service in a scratch working directory holding fake tools, shared
// by the conversion suites.
#pragma once

#include "testkit/fake_tools.hpp"
#include "testkit/http_client.hpp"
#include "testkit/removal_watch.hpp"
#include "testkit/service_environment.hpp"
#include "testkit/service_process.hpp"
#include "testkit/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace silk::testing {

inline constexpr std::string_view credit_line = "作者Tavik 博客example.com 欢迎关注！\n";
// How the request log line after each request begins: whatever a request
// printed without a line end runs into it.
inline constexpr std::string_view log_line_start = "\x1b[36m[INFO]";

// ffmpeg's standard error when it turns an MP3 into raw PCM.
inline constexpr std::string_view realistic_ffmpeg_text =
    "ffmpeg version 5.1.6-0+deb12u1 Copyright (c) 2000-2024 the FFmpeg developers\n"
    "  built with gcc 12 (Debian 12.2.0-14)\n"
    "Input #0, mp3, from './7.mp3':\n"
    "  Duration: 00:00:02.02, start: 0.000000, bitrate: 32 kb/s\n"
    "  Stream #0:0: Audio: mp3, 24000 Hz, mono, fltp, 32 kb/s\n"
    "Stream mapping:\n"
    "  Stream #0:0 -> #0:0 (mp3 (mp3float) -> pcm_s16le (native))\n"
    "Press [q] to stop, [?] for help\n"
    "Output #0, s16le, to './7.pcm':\n"
    "  Metadata:\n"
    "    encoder         : Lavf59.27.100\n"
    "  Stream #0:0: Audio: pcm_s16le, 24000 Hz, mono, s16, 384 kb/s\n"
    "    Metadata:\n"
    "      encoder         : Lavc59.37.100 pcm_s16le\n"
    "size=      94kB time=00:00:02.01 bitrate= 384.0kbits/s speed= 354x\n"
    "video:0kB audio:94kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 0%\n";

// Replaces every "{N}" in `pattern` with the job name.
inline std::string with_name(std::string pattern, const std::string& name) {
  for (std::size_t at = pattern.find("{N}"); at != std::string::npos; at = pattern.find("{N}", at)) {
    pattern.replace(at, 3, name);
  }
  return pattern;
}

inline std::vector<std::string> with_name(const std::vector<std::string>& patterns,
                                          const std::string& name) {
  std::vector<std::string> named;
  for (const std::string& pattern : patterns) named.push_back(with_name(pattern, name));
  return named;
}

// The first job name in `text` ("7" for "./7.silk"), or "" when there is none.
inline std::string job_name_in(const std::string& text) {
  static const std::regex job_file(R"(\./(\d+)\.(silk|pcm|mp3|wav))");
  std::smatch found;
  return std::regex_search(text, found, job_file) ? found[1].str() : std::string();
}

inline std::string first_word(const std::string& line) { return line.substr(0, line.find(' ')); }

class ConversionFixture : public ::testing::Test {
 protected:
  static constexpr auto reply_limit = std::chrono::seconds(30);

  void start_service(const std::string& binary = SILKBRIDGE_BINARY) {
    service_ = std::make_unique<ServiceProcess>(work_, service_environment_, binary);
    ASSERT_TRUE(service_->wait_until_listening()) << service_->output();
    // The port accepts before the notice is out; output marks start after it.
    ASSERT_TRUE(service_->wait_for_output("Application started.")) << service_->output();
  }

  // One POST; when no reply arrives in time the service is killed, which
  // ends the wait, and the test fails.
  HttpResponse post_within(const std::string& target, const std::string& body,
                           std::chrono::milliseconds limit = reply_limit) {
    std::future<HttpResponse> pending =
        std::async(std::launch::async, [&] { return post(target, body); });
    if (pending.wait_for(limit) == std::future_status::timeout) {
      ADD_FAILURE() << "no reply to " << target << " in time";
      service_->signal(SIGKILL);
    }
    return pending.get();
  }

  HttpResponse convert(const std::string& route, const std::string& type, const std::string& upload,
                       std::chrono::milliseconds limit = reply_limit) {
    return post_within(route, conversion_body(type, base64(upload)), limit);
  }

  // Entries of the working directory other than the fake tools.
  std::vector<std::string> job_files() const {
    std::vector<std::string> names = entry_names(work_);
    std::erase_if(names, [](const std::string& name) {
      return name == "decoder" || name == "encoder" || name == "ffmpeg";
    });
    return names;
  }

  std::size_t output_mark() const { return service_->output().size(); }

  // What the service printed after `mark`, once the request log line of the
  // request has come (or the time ran out).
  std::string output_after(std::size_t mark) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    for (;;) {
      text = service_->output().substr(mark);
      if (text.find(log_line_start) != std::string::npos) return text;
      if (std::chrono::steady_clock::now() >= deadline) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // The job name of the first recorded tool call.
  std::string recorded_job_name() const {
    const std::vector<std::string> calls = tools_.calls();
    return calls.empty() ? std::string() : job_name_in(calls.front());
  }

  std::vector<std::string> called_tools() const {
    std::vector<std::string> names;
    for (const std::string& call : tools_.calls()) names.push_back(first_word(call));
    return names;
  }

  TempDir root_;
  std::filesystem::path work_ = root_ / "work";
  FakeTools tools_{work_, root_ / "records"};
  // What the service this test starts sees.
  ServiceEnvironment service_environment_;
  std::unique_ptr<ServiceProcess> service_;
};

}  // namespace silk::testing
