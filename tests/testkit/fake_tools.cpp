/*
 * Writes shell scripts that stand in for the decoder, ffmpeg and encoder, and reads back how they
 * were called. Each script is a shared prologue, which logs the call and sets in, out and job,
 * followed by a body that uses those variables. The logs lie in the record folder and grow with
 * each call until they are cleared.
 */
#include "testkit/fake_tools.hpp"

#include "testkit/temp_dir.hpp"

#include <fstream>
#include <utility>

namespace silk::testing {
namespace {

// A file that doesn't exist gives an empty list, so a tool that was never called reads as no
// calls.
std::vector<std::string> lines_of(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Input and output are the first two arguments, unless -i names the input; for ffmpeg the output
// is the last argument. An input of /t/a.silk makes job "a". The readlink line logs what standard
// input is connected to.
std::string prologue(const std::filesystem::path& record_dir) {
  const std::string calls = shell_quote((record_dir / "calls.log").string());
  const std::string inputs = shell_quote((record_dir / "stdin.log").string());
  return "echo \"$0 $*\" >> " + calls + "\n" +
         "readlink /proc/$$/fd/0 >> " + inputs + "\n" +
         "in=$1; out=$2; prev=\n"
         "for arg in \"$@\"; do [ \"$prev\" = -i ] && in=$arg; prev=$arg; done\n"
         "[ \"${0##*/}\" = ffmpeg ] && out=$prev\n"
         "job=${in##*/}; job=${job%.*}\n";
}

}  // namespace

// Single quotes can't be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

FakeTools::FakeTools(std::filesystem::path workdir, std::filesystem::path record_dir)
    : workdir_(std::move(workdir)), record_dir_(std::move(record_dir)) {
  std::filesystem::create_directories(workdir_);
  std::filesystem::create_directories(record_dir_);
}

void FakeTools::install(const std::string& name, const std::string& body) const {
  write_script(workdir_ / name, prologue(record_dir_) + body);
}

// Each tool puts its tag before the input's bytes, so tags pile up along a chain: "x" decoded and
// then made into an MP3 reads "MP3:PCM:x".
void FakeTools::install_working_tools() const {
  install("decoder", fake_body::tagged_copy("PCM:"));
  install("ffmpeg",
          "case $out in *.mp3) tag=MP3: ;; *.wav) tag=WAV: ;; *) tag=PCM: ;; esac\n"
          "{ printf '%s' \"$tag\"; cat \"$in\"; } > \"$out\"");
  install("encoder", fake_body::tagged_copy("SILK:"));
}

std::vector<std::string> FakeTools::calls() const { return lines_of(record_dir_ / "calls.log"); }

std::vector<std::string> FakeTools::standard_inputs() const {
  return lines_of(record_dir_ / "stdin.log");
}

void FakeTools::clear_records() const {
  std::filesystem::remove(record_dir_ / "calls.log");
  std::filesystem::remove(record_dir_ / "stdin.log");
}

namespace fake_body {

std::string tagged_copy(const std::string& tag) {
  return "{ printf '%s' " + shell_quote(tag) + "; cat \"$in\"; } > \"$out\"";
}

std::string tagged_append(const std::string& tag) {
  return "{ printf '%s' " + shell_quote(tag) + "; cat \"$in\"; } >> \"$out\"";
}

// Any partial output is written before the exit, which leaves a half-made file behind the failure.
// The text goes to standard error, and '%s' keeps percent signs in it literal.
std::string failing(int status, const std::string& text, const std::string& partial) {
  std::string body;
  if (!partial.empty()) body += "printf '%s' " + shell_quote(partial) + " > \"$out\"\n";
  body += "printf '%s' " + shell_quote(text) + " >&2\n";
  return body + "exit " + std::to_string(status);
}

}  // namespace fake_body
}  // namespace silk::testing
