// What one upload may cost: every tool run is bounded (audio written, wall
// clock, memory) and confined (no network, no new processes), against the
// real service, with stand-in tools and with the real decoder and ffmpeg.
#include "conversion_fixture.hpp"
#include "testkit/audio.hpp"
#include "testkit/reliability_figures.hpp"
#include "testkit/silk_layout.hpp"
#include "testkit/text_count.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>

namespace silk::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Set where qemu's user-mode emulation cannot apply a seccomp filter.
bool confinement_off() {
  const char* setting = std::getenv("SILKBRIDGE_CONFINE_TOOLS");
  return setting != nullptr && std::string(setting) == "0";
}

// The job files of the working directory, with their sizes.
std::uint64_t job_bytes(const fs::path& work) {
  std::uint64_t bytes = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(work, error)) {
    const std::string name = entry.path().filename().string();
    if (name == "decoder" || name == "encoder" || name == "ffmpeg") continue;
    bytes += entry.file_size(error);
  }
  return bytes;
}

// The largest resident size the process has had, in bytes.
std::uint64_t peak_resident(pid_t process) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

class ToolLimits : public ConversionFixture {
 protected:
  // One upload, checking while it runs that the job files never hold more
  // than `disk_limit` bytes.
  HttpResponse convert_watching_disk(const std::string& route, const std::string& type, const std::string& upload,
                                     std::uint64_t disk_limit, std::chrono::seconds limit) {
    const std::string body = conversion_body(type, base64(upload));
    std::future<HttpResponse> pending = std::async(std::launch::async, [&] { return post(route, body); });
    std::uint64_t most = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pending.wait_for(20ms) == std::future_status::timeout) {
      most = std::max(most, job_bytes(work_));
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "no reply to " << route << " " << type << " in time";
        service_->signal(SIGKILL);
        break;
      }
    }
    EXPECT_LE(most, disk_limit);
    return pending.get();
  }

  void link_real_tools() {
    const std::optional<fs::path> served = served_ffmpeg();
    ASSERT_TRUE(served);
    fs::remove(work_ / "decoder");
    fs::remove(work_ / "encoder");
    fs::remove(work_ / "ffmpeg");
    fs::create_symlink(SILKBRIDGE_DECODER, work_ / "decoder");
    fs::create_symlink(SILKBRIDGE_ENCODER, work_ / "encoder");
    fs::create_symlink(*served, work_ / "ffmpeg");
  }

  // The failure reply, one printed failure line holding `error`, and no job file left.
  void expect_step_failure(const HttpResponse& response, std::string_view reply, std::size_t mark,
                           const std::string& error) {
    EXPECT_EQ(response.body, reply);
    const std::string printed = output_after(mark);
    EXPECT_EQ(count_of(printed, error), 1u) << printed.substr(0, 3000);
    EXPECT_EQ(job_files(), std::vector<std::string>{});
  }

  // A tool whose audio passes the service's limit of `seconds` is stopped
  // as its output does, the disk holding no more than that and the upload.
  void expect_stopped_at_the_audio_limit(const std::string& route, const std::string& type, const std::string& upload,
                                         std::uint64_t seconds, std::string_view reply,
                                         std::chrono::seconds limit) {
    const std::uint64_t output_limit = seconds * 48'000 + (1 << 20);
    const std::size_t mark = output_mark();
    const HttpResponse response = convert_watching_disk(route, type, upload, output_limit + upload.size(), limit);
    expect_step_failure(response, reply, mark, "signal: file size limit exceeded: ");
  }
};

// SILK of one silent packet of the real encoder, repeated to `bytes` or more.
std::string silent_silk(std::size_t bytes) {
  TempDir dir;
  write_file(dir / "silence.pcm", std::string(24000 * 2, '\0'));
  const ProgramRun run = run_program({SILKBRIDGE_ENCODER, (dir / "silence.pcm").string(), (dir / "silence.silk").string(), "-tencent"});
  EXPECT_TRUE(run.ok()) << run.output;
  const std::string encoded = read_file(dir / "silence.silk");
  const std::optional<SilkLayout> layout = silk_layout(encoded);
  if (!layout || layout->packet_starts.size() < 2) {
    ADD_FAILURE() << "the encoder made no packets of silence";
    return {};
  }
  const std::size_t last = layout->packet_starts.size() - 1;
  const std::string packet = encoded.substr(layout->packet_starts[last], layout->end_of_packet(last) - layout->packet_starts[last]);
  std::string silk = encoded.substr(0, layout->packet_starts.front());
  silk.reserve(bytes + packet.size());
  while (silk.size() < bytes) silk += packet;
  return silk;
}

TEST_F(ToolLimits, ToolThatConnectsToTheServiceFailsAndItsJobIsAnswered) {
  if (confinement_off()) GTEST_SKIP() << "SILKBRIDGE_CONFINE_TOOLS=0: no confinement to check here";
  tools_.install_working_tools();
  tools_.install("decoder", "exec 3<>/dev/tcp/127.0.0.1/9098 || exit 1\n"
                            "printf connected > " + shell_quote((tools_.record_dir() / "connected").string()) + "\n" +
                            fake_body::tagged_copy("PCM:"));
  start_service();
  const std::size_t mark = output_mark();
  expect_step_failure(convert("/silkto", "pcm", "song"), "silk转pcm失败!", mark, "exit status 1: ");
  EXPECT_NE(output_after(mark).find("Permission denied"), std::string::npos) << output_after(mark);
  EXPECT_FALSE(fs::exists(tools_.record_dir() / "connected"));
}

TEST_F(ToolLimits, ToolThatStartsAProcessFails) {
  if (confinement_off()) GTEST_SKIP() << "SILKBRIDGE_CONFINE_TOOLS=0: no confinement to check here";
  tools_.install_working_tools();
  tools_.install("encoder", "/bin/true || exit 1\n" + fake_body::tagged_copy("SILK:"));
  start_service();
  const std::size_t mark = output_mark();
  expect_step_failure(convert("/tosilk", "mp3", "song"), "pcm转silk失败!", mark, "exit status 254: ");
  EXPECT_NE(output_after(mark).find("Operation not permitted"), std::string::npos) << output_after(mark);
}

TEST_F(ToolLimits, HungToolIsKilledAtTheTimeout) {
  service_environment_.set("SILKBRIDGE_TOOL_TIMEOUT", "1");
  tools_.install_working_tools();
  tools_.install("ffmpeg", "printf 'partial' > \"$out\"; printf 'stuck' >&2; exec sleep 60");
  start_service();
  const std::size_t mark = output_mark();
  const auto start = std::chrono::steady_clock::now();
  // The 1 s time-out and a few seconds more: a tool left hanging fails the
  // test then, not after its minute.
  expect_step_failure(convert("/silkto", "mp3", "song", 6s), "pcm转mp3失败!", mark, "signal: killed: stuck");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
}

TEST_F(ToolLimits, MemoryHungryToolFails) {
  service_environment_.set("SILKBRIDGE_TOOL_MEMORY", "64");
  if (!resident_memory_is_telling) GTEST_SKIP() << "sanitizer builds run their tools without a memory limit";
  tools_.install_working_tools();
  tools_.install("decoder", "s=x; while :; do s=$s$s; done");
  start_service();
  const std::size_t mark = output_mark();
  const HttpResponse response = convert("/silkto", "pcm", "song");
  EXPECT_EQ(response.body, "silk转pcm失败!");
  EXPECT_NE(output_after(mark).find("cannot allocate"), std::string::npos) << output_after(mark);
  EXPECT_EQ(job_files(), std::vector<std::string>{});
}

TEST_F(ToolLimits, BadLimitStopsTheStartWithALine) {
  service_environment_.set("SILKBRIDGE_TOOL_TIMEOUT", "soon");
  ServiceProcess process(work_, service_environment_);
  EXPECT_EQ(process.wait_for_exit(), 1);
  EXPECT_NE(process.output().find(R"(SILKBRIDGE_TOOL_TIMEOUT="soon": expected a whole number of seconds from 0 to 31622400)"),
            std::string::npos)
      << process.output();
}

TEST_F(ToolLimits, UnconfinedToolsAreAnOptOutThatIsSaidAtTheStart) {
  service_environment_.set("SILKBRIDGE_CONFINE_TOOLS", "0");
  tools_.install_working_tools();
  tools_.install("encoder", "/bin/true || exit 1\n" + fake_body::tagged_copy("SILK:"));
  start_service();
  EXPECT_EQ(count_of(service_->output(), "SILKBRIDGE_CONFINE_TOOLS=0: tools run unconfined"), 1u);
  EXPECT_EQ(convert("/tosilk", "mp3", "x").body, base64("SILK:PCM:x"));
}

// The decoder on SILK of silence worth more audio than the limit: it is
// stopped as it passes the limit, and the disk never holds more.
TEST_F(ToolLimits, SilentSilkOverTheLimitIsStoppedAtIt) {
  service_environment_.set("SILKBRIDGE_MAX_AUDIO_SECONDS", "60");
  link_real_tools();
  start_service();
  const std::string silk = silent_silk(200'000);  // about 10 minutes
  expect_stopped_at_the_audio_limit("/silkto", "mp3", silk, 60, "silk转pcm失败!", 60s);
}

// The decoder writes its audio as it decodes: ten minutes (28.8 MB of PCM)
// decode within a memory limit that a third of it would overrun.
TEST_F(ToolLimits, TenMinutesDecodeWithinASmallMemoryLimit) {
  if (!resident_memory_is_telling) GTEST_SKIP() << "sanitizer builds run their tools without a memory limit";
  service_environment_.set("SILKBRIDGE_TOOL_MEMORY", "12");
  link_real_tools();
  start_service();
  const std::string silk = silent_silk(200'000);
  const std::optional<SilkLayout> layout = silk_layout(silk);
  ASSERT_TRUE(layout);
  const HttpResponse response = convert_watching_disk("/silkto", "pcm", silk, ~0ULL, 60s);
  ASSERT_EQ(response.status, 200);
  EXPECT_EQ(unbase64(response.body).size(), layout->packet_starts.size() * 960);  // 20 ms a packet
  EXPECT_EQ(job_files(), std::vector<std::string>{});
}

// A long MP3 of silence at 8 kbit/s on /tosilk: ffmpeg's PCM is stopped at the limit.
TEST_F(ToolLimits, LongSilentMp3IsStoppedAtTheLimit) {
  service_environment_.set("SILKBRIDGE_MAX_AUDIO_SECONDS", "60");
  const std::optional<fs::path> ffmpeg = find_program("ffmpeg");
  if (!ffmpeg) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path mp3 = root_ / "silence.mp3";
  const ProgramRun made = run_program({ffmpeg->string(), "-v", "error", "-f", "lavfi", "-i",
                                       "anullsrc=r=8000:cl=mono", "-t", "300", "-c:a", "libmp3lame", "-b:a", "8k",
                                       mp3.string()});
  ASSERT_TRUE(made.ok()) << made.output;
  link_real_tools();
  start_service();
  expect_stopped_at_the_audio_limit("/tosilk", "mp3", read_file(mp3), 60, "Mp3转pcm失败!", 60s);
}

// The attack of the issue at the defaults: 47 MiB of one silent packet (21
// hours of audio) is answered with the step's failure, the disk holding at
// most the limit and the upload, the service staying small.
TEST_F(ToolLimits, FortySevenMebibytesOfSilenceAtTheDefaults) {
  if (!resident_memory_is_telling) GTEST_SKIP() << "slow under sanitizers, and their memory says nothing";
  link_real_tools();
  start_service();
  // The decoder writes as it decodes and is stopped as its output passes the limit.
  expect_stopped_at_the_audio_limit("/silkto", "pcm", silent_silk(47u << 20), 3600, "silk转pcm失败!", 180s);
  EXPECT_LT(peak_resident(service_->pid()), 300u << 20);
}

// 50 minutes of real speech still converts with the defaults.
TEST_F(ToolLimits, FiftyMinutesOfSpeechConvertAtTheDefaults) {
  const fs::path sample = fs::path(SHARED_SAMPLES_DIR) / "generated" / "cmn-60s-tencent.silk";
  if (!fs::exists(sample)) GTEST_SKIP() << "no shared samples";
  if (!resident_memory_is_telling) GTEST_SKIP() << "too slow under sanitizers";
  const std::string one = read_file(sample);
  const std::optional<SilkLayout> layout = silk_layout(one);
  ASSERT_TRUE(layout && !layout->packet_starts.empty());
  const std::string header = one.substr(0, layout->packet_starts.front());
  const std::string packets = one.substr(layout->packet_starts.front(), layout->end - layout->packet_starts.front());
  std::string silk = header;
  for (int minute = 0; minute < 50; ++minute) silk += packets;
  link_real_tools();
  start_service();
  for (const std::string type : {"pcm", "mp3"}) {
    SCOPED_TRACE(type);
    const HttpResponse response = convert_watching_disk("/silkto", type, silk, ~0ULL, 240s);
    ASSERT_EQ(response.status, 200);
    const std::string result = unbase64(response.body);
    // 50 minutes of 24 kHz mono 16-bit, or an MP3 of them.
    if (type == "pcm") {
      EXPECT_NEAR(static_cast<double>(result.size()), 50 * 60 * 48'000.0, 48'000.0 * 5);
    } else {
      EXPECT_GT(result.size(), 1'000'000u);
    }
  }
}

}  // namespace
}  // namespace silk::testing
