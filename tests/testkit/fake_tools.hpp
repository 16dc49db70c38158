// Fake ./decoder, ./encoder and ./ffmpeg for the conversion suites: tiny shell
// scripts whose behaviour each test writes, recording how they were started.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace silk::testing {

// Every fake tool first records its call, then runs the body it was given.
// The body sees $in (the input file: the argument after -i, else the first),
// $out (ffmpeg: the last argument, else the second) and $job (the job name,
// "7" for ./7.silk).
class FakeTools {
 public:
  // Scripts go into `workdir`; the records into `record_dir`, which must lie
  // outside it. Both directories are created.
  FakeTools(std::filesystem::path workdir, std::filesystem::path record_dir);

  void install(const std::string& name, const std::string& body) const;
  // decoder, ffmpeg and encoder each write their input with a tag in front:
  // "PCM:", "MP3:"/"WAV:"/"PCM:" (by the output's suffix) and "SILK:".
  void install_working_tools() const;

  // "$0 $*" of every call, in order, e.g. "./decoder ./7.silk ./7.pcm".
  std::vector<std::string> calls() const;
  // Where each call's standard input came from ("/dev/null").
  std::vector<std::string> standard_inputs() const;
  void clear_records() const;

  const std::filesystem::path& workdir() const { return workdir_; }
  const std::filesystem::path& record_dir() const { return record_dir_; }

 private:
  std::filesystem::path workdir_;
  std::filesystem::path record_dir_;
};

// Bodies for FakeTools::install.
namespace fake_body {

// Writes TAG then the input to the output, like a working tool.
std::string tagged_copy(const std::string& tag);
// The same, but appending to whatever the output file already holds.
std::string tagged_append(const std::string& tag);
// Writes `partial` to the output (when not empty), `text` to standard error,
// and exits with `status`.
std::string failing(int status, const std::string& text, const std::string& partial = "");

}  // namespace fake_body

// Single-quotes `text` for sh.
std::string shell_quote(const std::string& text);

}  // namespace silk::testing
