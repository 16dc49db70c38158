// Helpers of the codec tool tests: scratch directories, running a tool, reading and editing files.
#pragma once

#include "testkit/temp_dir.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/silk_layout.hpp"

// Starts a codec tool as a separate process and takes apart or assembles the files it handles.
// run_tool sends the child's two output streams to files in a scratch directory and hands back
// their text with the exit code. silk_packets and silk_file are opposites: one cuts a file into
// payloads, the other joins payloads into a file. pcm_samples and pcm_bytes convert likewise
// between little-endian bytes and 16-bit samples, whatever the byte order of the host.
extern char** environ;

namespace silk::tools::testing {

namespace fs = std::filesystem;
using ::silk::testing::silk_layout;
using ::silk::testing::SilkLayout;

inline const fs::path kDecoder = SILKBRIDGE_DECODER;
inline const fs::path kEncoder = SILKBRIDGE_ENCODER;
inline const fs::path kSharedSamples = SHARED_SAMPLES_DIR;
constexpr std::size_t kFrameBytes = 960;  // 20 ms of 16-bit samples at 24000 Hz

using ScratchDir = silk::testing::TempDir;
using silk::testing::read_file;
using silk::testing::write_file;

struct RunResult {
  int exit_code = -1;  // -1 when the tool did not exit normally
  std::string out;
  std::string err;
};

// Runs `tool` with `args`, capturing standard output and error.
inline RunResult run_tool(const fs::path& tool, const std::vector<std::string>& args) {
  // The output goes to files, so the child cannot stall on a full pipe while this process sits in
  // waitpid.
  ScratchDir capture;
  const std::string out_path = (capture / "stdout").string();
  const std::string err_path = (capture / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<std::string> words{tool.string()};
  words.insert(words.end(), args.begin(), args.end());
  // These pointers lead into the strings of `words`, which must neither change nor go away before
  // the spawn.
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  RunResult result;
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

// The payloads of a SILK file of either variant, or nothing when it is malformed.
inline std::optional<std::vector<std::string>> silk_packets(std::string_view file) {
  const std::optional<SilkLayout> layout = silk_layout(file);
  if (!layout) return std::nullopt;
  std::vector<std::string> packets;
  for (std::size_t i = 0; i < layout->packet_starts.size(); ++i) {
    // Each packet starts with a two-byte length, which is not part of the payload.
    const std::size_t payload = layout->packet_starts[i] + 2;
    packets.emplace_back(file.substr(payload, layout->end_of_packet(i) - payload));
  }
  return packets;
}

// An SDK-variant file of `packets`, or the tencent variant when `tencent`.
inline std::string silk_file(const std::vector<std::string>& packets, bool tencent) {
  std::string file = tencent ? std::string("\x02#!SILK_V3") : std::string("#!SILK_V3");
  for (const auto& payload : packets) {
    // The length goes low byte first: a payload of 300 bytes (0x012C) gets 2C 01. It has to fit in
    // 16 bits.
    file.push_back(static_cast<char>(payload.size() & 0xff));
    file.push_back(static_cast<char>(payload.size() >> 8));
    file += payload;
  }
  // Only the SDK variant closes with an end marker; the tencent one simply stops after its last
  // packet.
  if (!tencent) file += "\xff\xff";
  return file;
}

inline std::vector<std::int16_t> pcm_samples(std::string_view bytes) {
  // An odd last byte is dropped: 5 bytes give 2 samples.
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Without the unsigned casts a negative low byte would overwrite the high one. FE FF becomes
    // 0xFFFE, which is -2.
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                           static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
  }
  return samples;
}

inline std::string pcm_bytes(const std::vector<std::int16_t>& samples) {
  std::string bytes(samples.size() * 2, '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto raw = static_cast<std::uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<char>(raw & 0xff);
    bytes[2 * i + 1] = static_cast<char>(raw >> 8);
  }
  return bytes;
}

}  // namespace silk::tools::testing
