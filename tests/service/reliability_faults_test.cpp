// Tools failing every way, a read-only working directory and a full disk:
// each gives its step's reply, leaves nothing behind, and the service goes on
// serving the jobs around it.
#include "reliability_fixture.hpp"

#include <atomic>
#include <map>
#include <regex>

namespace silk::testing {
namespace {

using ReliabilityFaults = ReliabilityFixture;

struct ToolFault {
  std::string name;
  std::size_t kind;  // into scripted_kinds()
  std::string orders;
  std::string reply;
  // What the job prints: the error text, ": ", the tool's output. No error
  // text when nothing is printed.
  std::string error;
  std::string output;
};

std::vector<ToolFault> tool_faults() {
  const std::string noise(noise_bytes, noise_byte);
  return {
      {"decoder exits 3", 0, command("decoder", order::exit_3), "silk转pcm失败!", "exit status 3",
       "failing on purpose"},
      {"ffmpeg exits 3", 1, command("ffmpeg", order::exit_3), "pcm转mp3失败!", "exit status 3",
       "failing on purpose"},
      {"decoder killed", 2, command("decoder", order::killed), "silk转pcm失败!", "signal: killed", ""},
      {"ffmpeg segfaults", 2, command("ffmpeg", order::segfault), "pcm转wav失败!", "signal: segmentation fault", ""},
      {"encoder aborts", 3, command("encoder", order::aborted), "pcm转silk失败!", "signal: aborted", ""},
      {"decoder floods stderr", 1, command("decoder", order::noise), "silk转pcm失败!", "exit status 1", noise},
      {"ffmpeg floods its output", 4, command("ffmpeg", order::noise), "wav转pcm失败!", "exit status 1", noise},
      {"decoder writes nothing", 0, command("decoder", order::no_output), "silk转pcm失败!", "", ""},
      {"ffmpeg writes nothing", 2, command("ffmpeg", order::no_output), "pcm转wav失败!", "", ""},
      {"encoder writes nothing", 4, command("encoder", order::no_output), "pcm转silk失败!", "", ""},
      {"decoder writes, then fails", 0, command("decoder", order::partial), "silk转pcm失败!", "exit status 1", ""},
      {"encoder writes, then fails", 3, command("encoder", order::partial), "pcm转silk失败!", "exit status 1", ""},
      {"ffmpeg writes its MP3, then fails", 1, command("ffmpeg", order::partial), "pcm转mp3失败!", "exit status 1",
       ""},
      {"ffmpeg writes its PCM, then fails", 4, command("ffmpeg", order::partial), "wav转pcm失败!", "exit status 1",
       ""},
      {"ffmpeg hangs, then fails", 3, command("ffmpeg", order::slow_fail), "Mp3转pcm失败!", "exit status 1", ""},
  };
}

// How often `printed` holds the line "ERROR: OUTPUT". Without a line end of
// its own, a line runs into whatever is printed next; a flood of output ends
// where that starts.
std::size_t printed_lines(const std::string& printed, const std::string& error, const std::string& output) {
  const std::string head = error + ": ";
  std::size_t found = 0;
  for (std::size_t at = printed.find(head); at != std::string::npos; at = printed.find(head, at + 1)) {
    const std::size_t end = at + head.size() + output.size();
    if (end >= printed.size() || printed.compare(at + head.size(), output.size(), output) != 0) continue;
    if (printed[end] != noise_byte) ++found;
  }
  return found;
}

// Every client goes through every fault, each starting at another one, with
// a working conversion of its own after each: a fault must never reach
// another job's reply.
TEST_F(ReliabilityFaults, EveryToolFaultGetsItsReplyWhileOtherJobsConvert) {
  constexpr int client_count = 8;
  install_scripted_tools();
  start_service();
  const std::vector<ToolFault> faults = tool_faults();
  const OutputMark mark = output_mark();

  std::atomic<int> wrong{0};
  auto client = [&](int number) {
    for (std::size_t step = 0; step < faults.size(); ++step) {
      const ToolFault& fault = faults[(step + static_cast<std::size_t>(number)) % faults.size()];
      const ScriptedKind& kind = scripted_kinds()[fault.kind];
      const std::string upload = fault.orders + fmt::format("client {} step {}", number, step);
      const std::optional<HttpResponse> failed = post_within(kind.route, conversion_body(kind.type, base64(upload)));
      if (!failed || failed->body != fault.reply) {
        ++wrong;
        ADD_FAILURE() << fault.name << ": " << (failed ? failed->body.substr(0, 100) : "no reply");
      }
      const ScriptedKind& working = scripted_kinds()[step % scripted_kinds().size()];
      const std::string good = fmt::format("client {} good {}", number, step);
      const std::optional<HttpResponse> converted =
          post_within(working.route, conversion_body(working.type, base64(good)));
      if (!converted || converted->body != base64(working.result_tags + good)) {
        ++wrong;
        ADD_FAILURE() << "after " << fault.name << ", " << working.route << " " << working.type << ": "
                      << (converted ? converted->body.substr(0, 100) : "no reply");
      }
    }
  };
  std::vector<std::future<void>> clients;
  for (int number = 0; number < client_count; ++number) {
    clients.push_back(std::async(std::launch::async, client, number));
  }
  for (std::future<void>& running : clients) running.get();

  EXPECT_EQ(wrong, 0);
  expect_no_job_files();
  expect_back_to_baseline();
  // Each fault printed its line once per client.
  ASSERT_TRUE(within(20s, [&] { return logged_requests() == 2 * faults.size() * client_count; }))
      << logged_requests();
  const std::string printed = service().output().substr(mark.size);
  std::map<std::pair<std::string, std::string>, std::size_t> expected_lines;
  for (const ToolFault& fault : faults) {
    if (!fault.error.empty()) expected_lines[{fault.error, fault.output}] += client_count;
  }
  for (const auto& [line, count] : expected_lines) {
    const auto& [error, output] = line;
    EXPECT_EQ(printed_lines(printed, error, output), count) << error << ": " << output.substr(0, 20);
  }
}

// As root permission bits stop nothing, so the directory is made read-only
// by a mount of its own; writable again, the next jobs convert as usual.
TEST_F(ReliabilityFaults, AReadOnlyWorkingDirectoryFailsUploadsUntilWritableAgain) {
  PrivateMounts mounts;
  if (const std::optional<std::string> refused = mounts.enter()) GTEST_SKIP() << *refused;
  ASSERT_EQ(mounts.bind_to_itself(work_), std::nullopt);
  install_scripted_tools();
  start_service();

  ASSERT_TRUE(PrivateMounts::set_read_only(work_, true)) << std::strerror(errno);
  for (const ScriptedKind& kind : scripted_kinds()) {
    SCOPED_TRACE(kind.route + " " + kind.type);
    const OutputMark mark = output_mark();
    const std::optional<HttpResponse> reply = post_within(kind.route, conversion_body(kind.type, base64("song")));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "写文件失败!");
    const std::string suffix = kind.route == "/silkto" ? ".silk" : "." + kind.type;
    const std::regex line("open \\./\\d\\d?\\" + suffix + ": read-only file system\\x1b\\[36m\\[INFO\\]");
    const std::string printed = printed_since(mark);
    EXPECT_TRUE(std::regex_search(printed, line)) << printed;
  }
  EXPECT_EQ(tools_.calls(), std::vector<std::string>{});

  ASSERT_TRUE(PrivateMounts::set_read_only(work_, false)) << std::strerror(errno);
  for (const ScriptedKind& kind : scripted_kinds()) expect_converted(kind, "song after " + kind.type);
  expect_no_job_files();
  expect_back_to_baseline();
}

// The real tools on a 64 KiB file system: an upload that does not fit, and a
// decoder whose output does not fit. Each fails its own step, gives the
// space back, and small jobs afterwards fit and convert. (ffmpeg's steps have
// a test of their own below.)
TEST_F(ReliabilityFaults, AFullDiskFailsTheStepThatWritesAndFreesItsSpace) {
  const std::optional<fs::path> ffmpeg = find_program("ffmpeg");
  if (!ffmpeg) GTEST_SKIP() << "ffmpeg is not installed";
  AudioWorkbench bench(*ffmpeg);
  // SILK takes about 2.4 KB a second, PCM 48 KB.
  const std::optional<ToneFiles> short_tone = make_tone_files(bench, 0.3);
  const std::optional<ToneFiles> three_seconds = make_tone_files(bench, 3.0);
  ASSERT_TRUE(short_tone && three_seconds);

  PrivateMounts mounts;
  if (const std::optional<std::string> refused = mounts.enter()) GTEST_SKIP() << *refused;
  ASSERT_EQ(mounts.small_tmpfs(work_, "64k"), std::nullopt);
  ASSERT_TRUE(link_real_tools());
  start_service();

  struct Case {
    std::string name;
    std::string type;
    std::string upload;
    std::string reply;
    std::string printed;  // a regular expression for what the job printed
  };
  const Case cases[] = {
      {"upload larger than the disk", "pcm", std::string(100 << 10, 'x'), "写文件失败!",
       "write \\./\\d\\d?\\.silk: no space left on device\\x1b"},
      {"decoder output larger than the disk", "pcm", read_file(three_seconds->silk), "silk转pcm失败!",
       "exit status 1: decoder: \\./\\d\\d?\\.pcm: cannot write output: No space left on device\\n\\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OutputMark mark = output_mark();
    const std::optional<HttpResponse> reply = post_within("/silkto", conversion_body(c.type, base64(c.upload)));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, c.reply);
    const std::string printed = printed_since(mark);
    EXPECT_TRUE(std::regex_search(printed, std::regex(c.printed))) << printed;
    expect_no_job_files();
  }

  const std::string small_silk = base64(read_file(short_tone->silk));
  const std::optional<HttpResponse> pcm = post_within("/silkto", conversion_body("pcm", small_silk));
  ASSERT_TRUE(pcm);
  EXPECT_TRUE(pcm->body == base64(short_tone->decoded)) << pcm->body.substr(0, 100);
  const std::optional<HttpResponse> wav = post_within("/silkto", conversion_body("wav", small_silk));
  ASSERT_TRUE(wav);
  EXPECT_TRUE(has_format_header(unbase64(wav->body), "wav")) << wav->body.substr(0, 100);
  expect_no_job_files();
  expect_back_to_baseline();
}

// ffmpeg's own output does not fit: with room for everything before it and
// half of what ffmpeg writes, each route fails at ffmpeg's step instead of
// answering a cut file as a success, and leaves no file.
TEST_F(ReliabilityFaults, AFullDiskUnderFfmpegFailsItsStep) {
  const std::optional<fs::path> ffmpeg = find_program("ffmpeg");
  if (!ffmpeg) GTEST_SKIP() << "ffmpeg is not installed";
  AudioWorkbench bench(*ffmpeg);
  const std::optional<ToneFiles> tone = make_tone_files(bench, 3.0);
  ASSERT_TRUE(tone);
  const std::string silk = read_file(tone->silk);
  const std::string mp3 = read_file(tone->mp3);
  const std::string wav = read_file(tone->wav);
  const std::uint64_t pcm_size = tone->decoded.size();

  PrivateMounts mounts;
  if (const std::optional<std::string> refused = mounts.enter()) GTEST_SKIP() << *refused;
  ASSERT_EQ(mounts.small_tmpfs(work_, "4m"), std::nullopt);
  ASSERT_TRUE(link_real_tools());
  start_service();

  // tmpfs hands out whole pages.
  const auto pages = [](std::uint64_t bytes) { return (bytes + 4095) / 4096 * 4096; };
  struct Case {
    std::string route;
    std::string type;
    const std::string& upload;
    std::uint64_t room;  // upload, the PCM before ffmpeg if any, and half of ffmpeg's output
    std::string reply;
  };
  const Case cases[] = {
      {"/silkto", "wav", silk, pages(silk.size()) + pages(pcm_size) + pages(pcm_size / 2), "pcm转wav失败!"},
      {"/silkto", "mp3", silk, pages(silk.size()) + pages(pcm_size) + 4096, "pcm转mp3失败!"},
      {"/tosilk", "wav", wav, pages(wav.size()) + pages(pcm_size / 2), "wav转pcm失败!"},
      {"/tosilk", "mp3", mp3, pages(mp3.size()) + pages(pcm_size / 2), "Mp3转pcm失败!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route + " " + c.type);
    ASSERT_EQ(PrivateMounts::leave_room(work_, c.room), std::nullopt);
    const OutputMark mark = output_mark();
    const std::optional<HttpResponse> reply = post_within(c.route, conversion_body(c.type, base64(c.upload)));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->body == c.reply) << reply->body.substr(0, 100);
    const std::string printed = printed_since(mark);
    EXPECT_TRUE(std::regex_search(printed, std::regex("exit status 1: [^]*No space left on device"))) << printed;
    expect_no_job_files();
  }

  // With room again, the same uploads convert.
  ASSERT_EQ(PrivateMounts::leave_room(work_, 2 << 20), std::nullopt);
  const std::optional<HttpResponse> converted = post_within("/silkto", conversion_body("wav", base64(silk)));
  ASSERT_TRUE(converted);
  EXPECT_TRUE(has_format_header(unbase64(converted->body), "wav")) << converted->body.substr(0, 100);
  expect_no_job_files();
  expect_back_to_baseline();
}

}  // namespace
}  // namespace silk::testing
