// Running a codec tool at each vector level this CPU offers: SILK_CODEC_SIMD
// caps the level the tool picks, so one machine compares every path.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "codec_simd/simd_level.hpp"
#include "testkit/audio.hpp"

namespace silk::testing {

// The levels of the codec's kernel tables that this process runs, best
// first. A tool asked for a level the CPU lacks would run a lower one and
// pass under the wrong name, so the others are named on the output instead.
inline std::vector<const char*> codec_levels_to_run() {
  std::vector<const char*> names;
  for (int i = codec_simd::kSimdLevelCount - 1; i >= 0; --i) {
    const codec_simd::SimdLevel level = codec_simd::kSimdLevels[i];
    if (codec_simd::level_runs(level)) {
      names.push_back(codec_simd::level_name(level));
    } else {
      std::cout << "level " << codec_simd::level_name(level) << " not run: this process runs up to "
                << codec_simd::level_name(codec_simd::detected_level())
                << " (the CPU's best, capped by SILK_CODEC_SIMD)\n";
    }
  }
  return names;
}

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
