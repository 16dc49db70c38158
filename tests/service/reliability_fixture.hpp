// The real service under faults, hostile clients and load: scripted fake
// tools whose misbehaviour the upload picks, tiny real audio clips, and the
// check that the service went back to the figures it started with.
#pragma once

#include "testkit/audio.hpp"
#include "testkit/eventually.hpp"
#include "testkit/fake_tools.hpp"
#include "testkit/http_client.hpp"
#include "testkit/private_network.hpp"
#include "testkit/reliability_figures.hpp"
#include "testkit/reliability_mounts.hpp"
#include "testkit/service_environment.hpp"
#include "testkit/service_process.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/text_count.hpp"
#include "testkit/watchdog.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <csignal>
#include <future>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace silk::testing {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Polls `condition` every 10 ms until it holds or `limit` has passed.
template <class Condition>
bool within(std::chrono::milliseconds limit, Condition condition) {
  return eventually(condition, limit, 10ms);
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The answer to a type no route converts, given with no tool run.
inline const std::string unsupported = "音乐格式不支持!";
// The length a client announces for a body it never finishes.
inline constexpr std::size_t announced = 62914560;  // 60 MiB

// {"type":"x","file":"AAAA..."} of exactly `size` bytes: it binds, decodes,
// and is answered `unsupported`, with no tool run.
inline std::string unsupported_body(std::size_t size) {
  const std::string start = R"({"type":"x","file":")";
  std::string body = start + std::string((size - start.size() - 2) / 4 * 4, 'A') + "\"}";
  body.resize(size, ' ');
  return body;
}

// Orders a scripted tool obeys when the upload holds "TOOL:ORDER;", e.g.
// "decoder:kill;" or "ffmpeg:hold;". Orders pass down the chain: each
// working step copies its input behind a tag.
namespace order {
inline constexpr std::string_view exit_3 = "exit";          // "failing on purpose" to stderr, exit 3
inline constexpr std::string_view killed = "kill";          // SIGKILL
inline constexpr std::string_view segfault = "segv";        // SIGSEGV
inline constexpr std::string_view aborted = "abrt";         // SIGABRT
inline constexpr std::string_view noise = "noise";          // 2 MiB of 'z' to stderr, exit 1
inline constexpr std::string_view no_output = "nooutput";   // exit 0, no output file
inline constexpr std::string_view partial = "partial";      // writes some output, exit 1
inline constexpr std::string_view slow_fail = "slowfail";   // 0.3 s, exit 1
inline constexpr std::string_view hang = "hang";            // records its pid, sleeps 30 s
inline constexpr std::string_view held = "hold";            // works once released (or after 30 s)
}  // namespace order

inline constexpr std::size_t noise_bytes = 2u << 20;
inline constexpr char noise_byte = 'z';

inline std::string command(std::string_view tool, std::string_view what) {
  return fmt::format("{}:{};", tool, what);
}

// The body of every scripted tool (after FakeTools' prologue). Without an
// order for it, a tool works like FakeTools::install_working_tools, on
// inputs of one line (shell built-ins only: these tools run by the hundred).
inline std::string scripted_tool_body(const fs::path& pid_file, const fs::path& release_file,
                                      const fs::path& noise_file) {
  return "me=${0##*/}\n"
         "[ -r \"$in\" ] || { echo \"cannot read $in\" >&2; exit 1; }\n"
         "order=; IFS= read -r order < \"$in\"\n"
         "case $order in\n"
         "  *\"$me:exit;\"*) printf 'failing on purpose' >&2; exit 3 ;;\n"
         "  *\"$me:kill;\"*) kill -KILL $$ ;;\n"
         "  *\"$me:segv;\"*) ulimit -c 0; kill -SEGV $$ ;;\n"
         "  *\"$me:abrt;\"*) ulimit -c 0; kill -ABRT $$ ;;\n"
         "  *\"$me:noise;\"*) cat " + shell_quote(noise_file.string()) + " >&2; exit 1 ;;\n"
         "  *\"$me:nooutput;\"*) exit 0 ;;\n"
         "  *\"$me:partial;\"*) printf partial > \"$out\"; exit 1 ;;\n"
         "  *\"$me:slowfail;\"*) sleep 0.3; exit 1 ;;\n"
         "  *\"$me:hang;\"*) echo $$ >> " + shell_quote(pid_file.string()) + "; exec sleep 30 ;;\n"
         "  *\"$me:hold;\"*) n=0; while [ ! -e " + shell_quote(release_file.string()) +
         " ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done ;;\n"
         "esac\n"
         "case $me:$out in\n"
         "  decoder:*) tag=PCM: ;;\n"
         "  encoder:*) tag=SILK: ;;\n"
         "  *.mp3) tag=MP3: ;;\n"
         "  *.wav) tag=WAV: ;;\n"
         "  *) tag=PCM: ;;\n"
         "esac\n"
         "printf '%s%s' \"$tag\" \"$order\" > \"$out\"";
}

// A conversion with the scripted tools and the tags a working chain adds.
struct ScriptedKind {
  std::string route;
  std::string type;
  std::string result_tags;
  std::string first_tool;
  std::string last_tool;
};

inline const std::vector<ScriptedKind>& scripted_kinds() {
  static const std::vector<ScriptedKind> kinds = {
      {"/silkto", "pcm", "PCM:", "decoder", "decoder"},
      {"/silkto", "mp3", "MP3:PCM:", "decoder", "ffmpeg"},
      {"/silkto", "wav", "WAV:PCM:", "decoder", "ffmpeg"},
      {"/tosilk", "mp3", "SILK:PCM:", "ffmpeg", "encoder"},
      {"/tosilk", "wav", "SILK:PCM:", "ffmpeg", "encoder"},
  };
  return kinds;
}

// Whether `file` starts as a file of `type` does.
inline bool has_format_header(const std::string& file, std::string_view type) {
  if (type == "wav") return file.size() > 44 && file.starts_with("RIFF") && file.substr(8, 4) == "WAVE";
  if (type == "silk") return file.starts_with("\x02#!SILK_V3");
  if (type == "pcm") return !file.empty() && file.size() % 2 == 0;
  // ffmpeg puts an ID3v2 tag first; without it an MP3 starts with a frame sync.
  return file.starts_with("ID3") || (file.size() > 1 && static_cast<unsigned char>(file[0]) == 0xff &&
                                     (static_cast<unsigned char>(file[1]) & 0xe0) == 0xe0);
}

// A 440 Hz tone at the codec tools' rate.
inline Pcm tone(double seconds) {
  Pcm pcm(static_cast<std::size_t>(seconds * pcm_rate));
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    const double phase = 2 * std::numbers::pi * 440.0 * static_cast<double>(i) / pcm_rate;
    pcm[i] = static_cast<std::int16_t>(8000 * std::sin(phase));
  }
  return pcm;
}

// A tone in every form the routes take, made by the real tools, and what
// the decoder makes of its SILK form.
struct ToneFiles {
  fs::path silk;
  fs::path mp3;
  fs::path wav;
  std::string decoded;  // the decoder's PCM for `silk`
};

inline std::optional<ToneFiles> make_tone_files(AudioWorkbench& bench, double seconds) {
  const Pcm pcm = tone(seconds);
  const fs::path raw = bench.keep(pcm);
  ToneFiles files;
  const std::optional<std::string> silk = bench.encode_silk(pcm);
  if (!silk) return std::nullopt;
  files.silk = bench.keep(*silk, ".silk");
  for (auto [type, path] : {std::pair{".mp3", &files.mp3}, std::pair{".wav", &files.wav}}) {
    *path = bench.fresh_path(type);
    const ProgramRun run = run_program({bench.ffmpeg().string(), "-nostdin", "-loglevel", "error", "-f",
                                        "s16le", "-ar", "24000", "-ac", "1", "-i", raw.string(),
                                        path->string()});
    if (!run.ok()) {
      ADD_FAILURE() << "ffmpeg could not make the " << type << " tone: " << run.output;
      return std::nullopt;
    }
  }
  const std::optional<std::string> decoded = bench.decoder_output(files.silk);
  if (!decoded) return std::nullopt;
  files.decoded = *decoded;
  return files;
}

class ReliabilityFixture : public ::testing::Test {
 protected:
  // A test still running after this is stuck: its service is killed, which
  // ends every blocked read, and the test fails. Generous, as a loaded
  // machine may slow a test down many times over; the test runner's own
  // limit (300 s) comes later.
  static constexpr auto test_limit = 240s;
  static constexpr auto reply_limit = sanitized_build ? 90s : 30s;

  void SetUp() override {
    fs::create_directories(work_);
    watchdog_.emplace(test_limit, [this] {
      std::lock_guard lock(service_mutex_);
      if (service_) service_->signal(SIGKILL);
    });
  }

  void TearDown() override { watchdog_.reset(); }

  // A test that waits for a time-out fails a few seconds after it should
  // have seen it, rather than at the general limit: `limit` from now.
  void set_deadline(std::chrono::milliseconds limit) {
    watchdog_.emplace(limit, [this] {
      std::lock_guard lock(service_mutex_);
      if (service_) service_->signal(SIGKILL);
    });
  }

  // Sets a variable the service this test starts reads.
  void set_environment(const std::string& name, const std::string& value) { service_environment_.set(name, value); }

  // Starts the service and notes its figures once it has settled.
  void start_service() {
    {
      std::lock_guard lock(service_mutex_);
      service_ = std::make_unique<ServiceProcess>(work_, service_environment_);
    }
    ASSERT_TRUE(service_->wait_until_listening()) << service_->output();
    // Every thread and descriptor of the idle service is there before the
    // notice is printed, and waiting for the port made no connection.
    ASSERT_TRUE(service_->wait_for_output("shut down.\n")) << service_->output();
    baseline_ = figures();
  }

  ServiceProcess& service() { return *service_; }
  ProcessFigures figures() const { return figures_of(service_->pid()); }

  // The service went back to the descriptors and threads it started with,
  // and no child process is left.
  void expect_back_to_baseline(std::chrono::milliseconds limit = 20s) {
    ProcessFigures now;
    const bool back = within(limit, [&] {
      now = figures();
      return now.descriptors <= baseline_.descriptors && now.threads <= baseline_.threads &&
             now.children == 0;
    });
    EXPECT_TRUE(back) << "now " << describe(now) << "; at the start " << describe(baseline_);
  }

  void install_scripted_tools() const {
    const fs::path noise_file = tools_.record_dir() / "noise";
    write_file(noise_file, std::string(noise_bytes, 'z'));
    for (const char* tool : {"decoder", "ffmpeg", "encoder"}) {
      tools_.install(tool, scripted_tool_body(pid_file(), release_file(), noise_file));
    }
  }

  // Links to the real decoder, encoder and ffmpeg; false without ffmpeg.
  bool link_real_tools() const {
    const std::optional<fs::path> ffmpeg = served_ffmpeg();
    if (!ffmpeg) return false;
    fs::create_symlink(SILKBRIDGE_DECODER, work_ / "decoder");
    fs::create_symlink(SILKBRIDGE_ENCODER, work_ / "encoder");
    fs::create_symlink(*ffmpeg, work_ / "ffmpeg");
    return true;
  }

  // One POST on a fresh connection; the reply, or nothing (with a failure)
  // when none came in time or the connection broke.
  std::optional<HttpResponse> post_within(const std::string& target, const std::string& body) {
    std::future<HttpResponse> pending = std::async(std::launch::async, [=] { return post(target, body); });
    if (pending.wait_for(reply_limit) == std::future_status::timeout) {
      ADD_FAILURE() << "no reply to " << target << " in time";
      service_->signal(SIGKILL);
    }
    try {
      return pending.get();
    } catch (const std::exception& failure) {
      ADD_FAILURE() << target << ": " << failure.what();
      return std::nullopt;
    }
  }

  // A scripted conversion of `upload` that must come back converted.
  void expect_converted(const ScriptedKind& kind, const std::string& upload) {
    const std::optional<HttpResponse> reply = post_within(kind.route, conversion_body(kind.type, base64(upload)));
    if (!reply) return;
    EXPECT_EQ(reply->body, base64(kind.result_tags + upload)) << kind.route << " " << kind.type;
  }

  // Entries of the working directory other than the tools.
  std::vector<std::string> job_files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_)) {
      const std::string name = entry.path().filename().string();
      if (name != "decoder" && name != "encoder" && name != "ffmpeg") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Jobs remove their files just after replying: give them a moment.
  void expect_no_job_files(std::chrono::milliseconds limit = 10s) const {
    within(limit, [&] { return job_files().empty(); });
    EXPECT_EQ(job_files(), std::vector<std::string>{});
  }

  fs::path pid_file() const { return tools_.record_dir() / "pids"; }
  fs::path release_file() const { return tools_.record_dir() / "release"; }

  // Tools holding on the order `order::held` go on; later ones wait again
  // once the tools are held again.
  void release_held_tools() const { write_file(release_file(), ""); }
  void hold_tools_again() const { fs::remove(release_file()); }

  std::vector<pid_t> recorded_pids() const {
    std::vector<pid_t> pids;
    for (const std::string& line : lines_of(read_file(pid_file()))) pids.push_back(std::stoi(line));
    return pids;
  }

  std::size_t logged_requests() const { return count_of(service_->output(), "\x1b[36m[INFO]"); }

  // Where the output stands now, to see what one request prints.
  struct OutputMark {
    std::size_t size = 0;
    std::size_t logged = 0;
  };
  OutputMark output_mark() const { return {service_->output().size(), logged_requests()}; }

  // What was printed after `mark`, once the next request log line is complete.
  std::string printed_since(const OutputMark& mark) const {
    within(20s, [&] { return logged_requests() > mark.logged && service_->output().ends_with('\n'); });
    return service_->output().substr(mark.size);
  }

  TempDir root_;
  fs::path work_ = root_ / "work";
  FakeTools tools_{work_, root_ / "records"};
  std::unique_ptr<ServiceProcess> service_;
  ProcessFigures baseline_;

 private:
  std::mutex service_mutex_;
  ServiceEnvironment service_environment_;
  std::optional<Watchdog> watchdog_;
};

}  // namespace silk::testing
