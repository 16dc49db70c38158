/*
 * Runs external audio programs one after another as child processes, handing data from one to the
 * next through files in a work directory. Every start goes through spawn_and_wait, which returns
 * only once the child has exited with status 0 and throws otherwise, so a later step runs only
 * after the earlier one succeeded. The intermediate file names are fixed, so chains running at the
 * same time need separate work directories.
 */
#include "direct_chain.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace silk::bench {
namespace {

enum class Collect { error_output, both_outputs };

void drain(int fd) {
  std::array<char, 65536> chunk{};
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n == 0 || (n < 0 && errno != EINTR)) return;
  }
}

void spawn_and_wait(const std::string& program, const std::vector<std::string>& args, Collect collect) {
  int ends[2];
  // Close-on-exec keeps the original pipe ends out of the child; the dup2 copies on its output
  // descriptors lose that flag and stay open.
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (collect == Collect::error_output) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  }
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);

  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  const int error = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  // Reading before waitpid keeps a child with much output from blocking on a full pipe. End of
  // file can arrive only because the parent's write end is already closed.
  if (error == 0) drain(ends[0]);
  ::close(ends[0]);
  if (error != 0) throw std::runtime_error("cannot start " + program);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal counts as failure too, not just a nonzero exit code.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(program + " failed");
}

}  // namespace

ChainTools tools_in(const std::string& directory) {
  return {directory + "/decoder", directory + "/encoder", directory + "/ffmpeg"};
}

void run_direct_chain(const ChainTools& tools, const std::string& work_dir, const std::string& route,
                      const std::string& type, const std::string& input) {
  const std::string pcm = work_dir + "/1.pcm";
  if (route == "/silkto") {
    spawn_and_wait(tools.decoder, {input, pcm}, Collect::error_output);
    if (type != "pcm") {
      const std::string result = work_dir + "/1." + type;
      // Raw PCM has no header, so format and rate must precede -i; ffmpeg picks the output format
      // from the extension, so type "mp3" writes 1.mp3.
      spawn_and_wait(tools.ffmpeg, {"-xerror", "-f", "s16le", "-ar", "24000", "-i", pcm, "-ac", "1", result},
                     Collect::both_outputs);
      ::unlink(result.c_str());
    }
  } else {
    const std::string silk = work_dir + "/1.silk";
    spawn_and_wait(tools.ffmpeg, {"-i", input, "-ac", "1", "-ar", "24000", "-f", "s16le", "-flush_packets", "1", pcm},
                   Collect::both_outputs);
    spawn_and_wait(tools.encoder, {pcm, silk, "-tencent"}, Collect::error_output);
    ::unlink(silk.c_str());
  }
  ::unlink(pcm.c_str());
}

void run_tool(const std::string& program, const std::vector<std::string>& args) {
  spawn_and_wait(program, args, Collect::error_output);
}

}  // namespace silk::bench
