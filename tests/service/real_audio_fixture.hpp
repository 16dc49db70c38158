// The real service with the real decoder, encoder and ffmpeg linked into its
// working directory, and the means to judge the audio it sends back.
#pragma once

#include "testkit/audio.hpp"
#include "testkit/audio_speech.hpp"
#include "testkit/http_client.hpp"
#include "testkit/service_process.hpp"
#include "testkit/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace silk::testing {

// A file to convert, named for the trace of a table row.
struct AudioInput {
  std::string name;
  std::filesystem::path file;
};

class RealAudioTest : public ::testing::Test {
 protected:
  static constexpr auto reply_limit = std::chrono::seconds(60);
  static constexpr long max_lag = 2000;              // samples searched either way when aligning
  static constexpr long length_slack = pcm_rate / 20;  // 50 ms

  void SetUp() override {
    const std::optional<std::filesystem::path> ffmpeg = find_program("ffmpeg");
    if (!ffmpeg) GTEST_SKIP() << "ffmpeg is not installed";
    if (!find_program("espeak-ng")) GTEST_SKIP() << "espeak-ng is not installed";
    const std::optional<std::filesystem::path> served = served_ffmpeg();
    ASSERT_TRUE(served);
    bench_ = std::make_unique<AudioWorkbench>(*ffmpeg);
    std::filesystem::create_directory(work_);
    std::filesystem::create_symlink(SILKBRIDGE_DECODER, work_ / "decoder");
    std::filesystem::create_symlink(SILKBRIDGE_ENCODER, work_ / "encoder");
    std::filesystem::create_symlink(*served, work_ / "ffmpeg");
    served_ffmpeg_ = *served;
    service_ = std::make_unique<ServiceProcess>(work_);
    ASSERT_TRUE(service_->wait_until_listening()) << service_->output();
  }

  // Every job cleans up after itself: only the three links stay.
  void TearDown() override {
    if (!service_) return;
    const std::vector<std::string> links = {"decoder", "encoder", "ffmpeg"};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (entries() != links && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(entries(), links) << service_->output();
  }

  // The converted file, or nothing (with a failure) when the reply is a message.
  std::optional<std::string> convert(const std::string& route, const std::string& type,
                                     const std::filesystem::path& file) {
    const std::string body = conversion_body(type, base64(read_file(file)));
    const auto sent = std::chrono::steady_clock::now();
    std::future<HttpResponse> pending = std::async(std::launch::async, [&] { return post(route, body); });
    if (pending.wait_for(reply_limit) == std::future_status::timeout) {
      ADD_FAILURE() << "no reply to " << route << " " << type << " in time";
      service_->signal(SIGKILL);
    }
    const HttpResponse reply = pending.get();
    last_reply_time_ = std::chrono::steady_clock::now() - sent;
    EXPECT_EQ(reply.status, 200);
    try {
      return unbase64(reply.body);
    } catch (const std::exception&) {
      ADD_FAILURE() << route << " " << type << " replied " << reply.body.substr(0, 200) << "\n"
                    << service_->output();
      return std::nullopt;
    }
  }

  std::optional<std::filesystem::path> clip(const SpeechClip& recipe) {
    return speech_file(recipe, bench_->ffmpeg());
  }

  // SILK made from a speech clip by our encoder, as the SILK inputs made here.
  std::optional<AudioInput> silk_of(const SpeechClip& recipe, bool tencent) {
    const std::optional<std::filesystem::path> speech = clip(recipe);
    if (!speech) return std::nullopt;
    const std::optional<Pcm> pcm = bench_->mono_24k(*speech);
    if (!pcm) return std::nullopt;
    const std::optional<std::string> silk = bench_->encode_silk(*pcm, tencent);
    if (!silk) return std::nullopt;
    return AudioInput{recipe.name + (tencent ? "-tencent.silk" : "-sdk.silk"), bench_->keep(*silk, ".silk")};
  }

  // Files of the shared sample folder `sub` whose names end in one of `suffixes`.
  static std::vector<AudioInput> shared_samples(const std::string& sub, const std::vector<std::string>& suffixes) {
    std::vector<AudioInput> found;
    const std::filesystem::path folder = std::filesystem::path(SHARED_SAMPLES_DIR) / sub;
    if (!std::filesystem::is_directory(folder)) return found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      for (const std::string& suffix : suffixes) {
        if (name.ends_with(suffix)) found.push_back({sub + "/" + name, entry.path()});
      }
    }
    std::sort(found.begin(), found.end(), [](const AudioInput& a, const AudioInput& b) { return a.name < b.name; });
    return found;
  }

  static bool have_shared_samples() { return std::filesystem::is_directory(SHARED_SAMPLES_DIR); }

  std::vector<std::string> entries() const { return entry_names(work_); }

  TempDir root_;
  std::filesystem::path work_ = root_ / "work";
  std::unique_ptr<AudioWorkbench> bench_;  // with Debian's ffmpeg, the reference
  std::filesystem::path served_ffmpeg_;     // the service's ./ffmpeg
  std::unique_ptr<ServiceProcess> service_;
  // From sending the last request to its complete reply.
  std::chrono::duration<double> last_reply_time_{};
};

}  // namespace silk::testing
