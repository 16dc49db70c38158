// Running a codec tool at each vector level this CPU offers: SILK_CODEC_SIMD
// caps the level the tool picks, so one machine compares every path.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/audio.hpp"

namespace silk::testing {

inline constexpr const char* kCodecLevels[] = {"avx2", "sse4.1", "plain"};

// `env SILK_CODEC_SIMD=level tool`, ready for the tool's own arguments.
inline std::vector<std::string> at_level(const std::filesystem::path& env, const char* level,
                                         const std::string& tool) {
  return {env.string(), std::string("SILK_CODEC_SIMD=") + level, tool};
}

// A gtest parameter name for a file name or a number.
inline std::string test_name_of(const std::string& text) {
  std::string name;
  for (const char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name.empty() ? "none" : name;
}

// A fixture for comparing a tool with its plain twin: scratch files, ffmpeg
// for speech clips, and env for the level switch.
class CodecLevelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ffmpeg_ = find_program("ffmpeg");
    env_ = find_program("env");
    if (!ffmpeg_ || !env_) GTEST_SKIP() << "ffmpeg or env is not installed";
    bench_.emplace(*ffmpeg_);
  }

  std::optional<std::filesystem::path> ffmpeg_;
  std::optional<std::filesystem::path> env_;
  std::optional<AudioWorkbench> bench_;
};

}  // namespace silk::testing
