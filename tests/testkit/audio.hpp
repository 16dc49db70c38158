// The real audio tools as child processes: ffmpeg, our decoder and encoder,
// run directly (not through the service) to make references for its replies.
#pragma once

#include "testkit/audio_signal.hpp"
#include "testkit/temp_dir.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace silk::testing {

struct ProgramRun {
  int status = -1;  // exit status; 128 + signal when killed; -1 when it could not start
  std::string output;  // standard output and standard error together
  std::chrono::duration<double> took{};
  bool ok() const { return status == 0; }
};

// Runs argv[0] (a path) with standard input from /dev/null and waits for it.
ProgramRun run_program(const std::vector<std::string>& argv);

// The program's path as `command -v` finds it on PATH.
std::optional<std::filesystem::path> find_program(std::string_view name);

// The ffmpeg the service is served with, which the suites link as ./ffmpeg:
// the build named when the tests were configured (scripts/setup.sh names our
// own lean build), else Debian's on PATH. Nothing, with a failure, when the
// named build has gone.
std::optional<std::filesystem::path> served_ffmpeg();

// Scratch files and direct tool runs; a failing tool records a test failure
// with its output and gives nothing.
class AudioWorkbench {
 public:
  explicit AudioWorkbench(std::filesystem::path ffmpeg);

  const std::filesystem::path& ffmpeg() const { return ffmpeg_; }
  // A new scratch file holding `bytes`; `suffix` like ".mp3".
  std::filesystem::path keep(const std::string& bytes, std::string_view suffix);
  std::filesystem::path keep(const Pcm& pcm, std::string_view suffix = ".pcm");
  // A fresh, unused scratch path.
  std::filesystem::path fresh_path(std::string_view suffix);

  // What the service hands the encoder: ffmpeg -i IN -ac 1 -ar 24000 -f s16le.
  std::optional<Pcm> mono_24k(const std::filesystem::path& input);
  // Each of the two channels of a stereo `input` alone, at 24000 Hz.
  std::optional<std::vector<Pcm>> stereo_sides_24k(const std::filesystem::path& input);
  // The bytes ./decoder writes for `silk`.
  std::optional<std::string> decoder_output(const std::filesystem::path& silk);
  std::optional<Pcm> decode_silk(const std::filesystem::path& silk);
  // The file ./encoder writes for `pcm` (with -tencent when asked).
  std::optional<std::string> encode_silk(const Pcm& pcm, bool tencent = true);

 private:
  std::optional<Pcm> ffmpeg_to_pcm(const std::filesystem::path& input,
                                   const std::vector<std::string>& options);

  std::filesystem::path ffmpeg_;
  TempDir scratch_;
  int next_file_ = 0;
};

}  // namespace silk::testing
