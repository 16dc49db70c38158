// Child-process runs of ffmpeg and the codec tools for the real-audio suites.
#include "testkit/audio.hpp"
#include "support/posix_io.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It hands the test's own environment to the
// children.
extern char** environ;

namespace silk::testing {
namespace {

// A signal during the wait gives EINTR and the wait starts again; other errors give -1. A child
// that exits with 3 gives 3, one killed by signal 9 gives 128 + 9 = 137.
int wait_status(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& word : argv) line += (line.empty() ? "" : " ") + word;
  return line;
}

}  // namespace

// Both output streams go into one pipe, which is drained until the child's end closes, and only
// then is the child reaped. An empty argv or a failed pipe returns the default result, with status
// -1 and no time taken.
ProgramRun run_program(const std::vector<std::string>& argv) {
  ProgramRun run;
  const auto started = std::chrono::steady_clock::now();
  int pipe_ends[2];
  // Close-on-exec keeps the original pipe ends out of the started program. The copies that dup2
  // makes on descriptors 1 and 2 don't inherit the flag, so they survive the exec.
  if (argv.empty() || ::pipe2(pipe_ends, O_CLOEXEC) != 0) return run;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  // posix_spawn finds the end of the arguments by this null pointer. The other pointers lead into
  // argv's own strings, which outlive the call.
  args.push_back(nullptr);
  pid_t child = -1;
  // posix_spawn doesn't search PATH, so argv[0] must already be a path, such as one from
  // find_program.
  const int spawned = ::posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);

  if (spawned == 0) {
    // Reading comes before waiting: a child with more output than the pipe holds would block on
    // its write and never exit. The parent's write end has to be closed by now, or the read would
    // never reach the end.
    silk::support::read_to_end(pipe_ends[0], run.output);
    run.status = wait_status(child);
  } else {
    run.output = "cannot start " + argv[0];
  }
  ::close(pipe_ends[0]);
  run.took = std::chrono::steady_clock::now() - started;
  return run;
}

// Tries the PATH folders from left to right and returns the first executable that isn't a
// directory; the directory test is needed because X_OK also succeeds on searchable folders. With
// PATH unset, a fixed list of usual folders is searched.
std::optional<std::filesystem::path> find_program(std::string_view name) {
  const char* search = std::getenv("PATH");
  std::string_view rest = search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / name;
    if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) {
      return candidate;
    }
    // With "/usr/bin:/bin" the first pass tries /usr/bin and leaves "/bin". That has no colon, so
    // the next pass leaves nothing and the loop ends.
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> served_ffmpeg() {
  const std::filesystem::path named = SILKBRIDGE_FFMPEG;
  if (named.empty()) return find_program("ffmpeg");
  if (::access(named.c_str(), X_OK) == 0) return named;
  ADD_FAILURE() << "the served ffmpeg " << named << " is gone; scripts/setup.sh builds it again";
  return std::nullopt;
}

AudioWorkbench::AudioWorkbench(std::filesystem::path ffmpeg) : ffmpeg_(std::move(ffmpeg)) {}

// The counter moves on with each call, so names don't repeat within one workbench even when
// suffixes do: f0.mp3, then f1.pcm. Only the name is made here; the file is created by whoever
// writes to it.
std::filesystem::path AudioWorkbench::fresh_path(std::string_view suffix) {
  // Built step by step: GCC 12 at -O3 warns wrongly (-Wrestrict) about
  // "literal" + std::string&&.
  std::string name = "f";
  name += std::to_string(next_file_++);
  name += suffix;
  return scratch_ / name;
}

std::filesystem::path AudioWorkbench::keep(const std::string& bytes, std::string_view suffix) {
  const std::filesystem::path path = fresh_path(suffix);
  write_file(path, bytes);
  return path;
}

std::filesystem::path AudioWorkbench::keep(const Pcm& pcm, std::string_view suffix) {
  std::string bytes(pcm.size() * 2, '\0');
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    // Going through unsigned keeps the bit pattern and makes the shift plain. The sample -2
    // becomes 0xfffe and is stored as fe, ff, low byte first whatever the host's byte order.
    const auto sample = static_cast<std::uint16_t>(pcm[i]);
    bytes[2 * i] = static_cast<char>(sample & 0xff);
    bytes[2 * i + 1] = static_cast<char>(sample >> 8);
  }
  return keep(bytes, suffix);
}

// The options stand after the input, so ffmpeg applies them to the output. The fresh output path
// matters too: there is no -y, and with -nostdin ffmpeg would refuse to overwrite a file.
std::optional<Pcm> AudioWorkbench::ffmpeg_to_pcm(const std::filesystem::path& input,
                                                 const std::vector<std::string>& options) {
  const std::filesystem::path pcm = fresh_path(".pcm");
  std::vector<std::string> argv = {ffmpeg_.string(), "-nostdin", "-hide_banner", "-loglevel", "error",
                                   "-i", input.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"-ar", std::to_string(pcm_rate), "-f", "s16le", pcm.string()});
  const ProgramRun run = run_program(argv);
  if (!run.ok()) {
    ADD_FAILURE() << command_line(argv) << " failed (" << run.status << "): " << run.output;
    return std::nullopt;
  }
  return pcm_from_bytes(read_file(pcm));
}

std::optional<Pcm> AudioWorkbench::mono_24k(const std::filesystem::path& input) {
  return ffmpeg_to_pcm(input, {"-ac", "1"});
}

std::optional<std::vector<Pcm>> AudioWorkbench::stereo_sides_24k(const std::filesystem::path& input) {
  const std::optional<Pcm> interleaved = ffmpeg_to_pcm(input, {"-ac", "2"});
  if (!interleaved) return std::nullopt;
  std::vector<Pcm> sides(2);
  // Stereo samples alternate, so even indexes go to side 0 (left) and odd ones to side 1 (right).
  for (std::size_t i = 0; i < interleaved->size(); ++i) sides[i % 2].push_back((*interleaved)[i]);
  return sides;
}

// Gives the bytes exactly as written, before any parsing into samples; decode_silk builds on this.
std::optional<std::string> AudioWorkbench::decoder_output(const std::filesystem::path& silk) {
  const std::filesystem::path pcm = fresh_path(".pcm");
  const std::vector<std::string> argv = {SILKBRIDGE_DECODER, silk.string(), pcm.string()};
  const ProgramRun run = run_program(argv);
  if (!run.ok()) {
    ADD_FAILURE() << command_line(argv) << " failed (" << run.status << "): " << run.output;
    return std::nullopt;
  }
  return read_file(pcm);
}

std::optional<Pcm> AudioWorkbench::decode_silk(const std::filesystem::path& silk) {
  const std::optional<std::string> bytes = decoder_output(silk);
  if (!bytes) return std::nullopt;
  return pcm_from_bytes(*bytes);
}

std::optional<std::string> AudioWorkbench::encode_silk(const Pcm& pcm, bool tencent) {
  const std::filesystem::path input = keep(pcm);
  const std::filesystem::path silk = fresh_path(".silk");
  std::vector<std::string> argv = {SILKBRIDGE_ENCODER, input.string(), silk.string()};
  if (tencent) argv.emplace_back("-tencent");
  const ProgramRun run = run_program(argv);
  if (!run.ok()) {
    ADD_FAILURE() << command_line(argv) << " failed (" << run.status << "): " << run.output;
    return std::nullopt;
  }
  return read_file(silk);
}

}  // namespace silk::testing
