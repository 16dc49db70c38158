// MP3/WAV to SILK with scripted tools in a scratch working directory: what is
// printed and replied, in which order, and that no file stays behind.
#include "conversion/to_silk.hpp"

#include "conversion/base64.hpp"
#include "conversion/job.hpp"
#include "support/posix_io.hpp"
#include "support/process.hpp"
#include "scratch_dir.hpp"
#include "testkit/scripted_tools.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

namespace silk::conversion {
namespace {

using silk::testing::ScriptedTools;
using unit_testing::ScratchDir;
using unit_testing::WorkingDirectory;
namespace fs = std::filesystem;

// The /tosilk conversion of `type`, as the route's handler runs it.
void convert_to_silk(std::string_view type, std::string_view upload, JobServices& services, const Reply& reply) {
  run_job(*plan_for(to_silk_plans(), type), upload, services, reply);
}

TEST(ProbeReport, PrintsFfmpegsSampleAndBitRates) {
  const std::string realistic =
      "Input #0, mp3, from './7.mp3':\n"
      "  Stream #0:0: Audio: mp3, 24000 Hz, mono, fltp, 32 kb/s\n"
      "  Stream #0:0 -> #0:0 (mp3 (mp3float) -> pcm_s16le (native))\n"
      "Output #0, s16le, to './7.pcm':\n"
      "  Stream #0:0: Audio: pcm_s16le, 24000 Hz, mono, s16, 384 kb/s\n"
      "size=      94kB time=00:00:02.01 bitrate= 384.0kbits/s speed= 354x\n";
  struct Case {
    std::string output;
    std::string report;
  };
  const Case cases[] = {
      {realistic, "输出信息\n24000 384000\n输出完成\n"},
      {"", "输出信息\n 000\n输出完成\n"},
      {"Audio: mp3, 24000 Hz, mono", "输出信息\n 000\n输出完成\n"},
      {"pcm_s16le, 16000 Hz, mono", "输出信息\n16000 000\n输出完成\n"},
      {"s16, 256 kb/s", "输出信息\n 256000\n输出完成\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(probe_report(c.output), c.report);
  }
}

// Prints and replies in the order they happen.
class EventSink final : public shell::OutputSink {
 public:
  bool write(std::string_view text) override {
    events.push_back("print " + std::string(text));
    return true;
  }
  std::vector<std::string> events;
};

class ToSilk : public ::testing::Test {
 protected:
  ToSilk() { clock_.set_wall_nanoseconds(424242); }

  // The name every job here gets: the clock always reads the same.
  int job_name() {
    const int name = registry_.acquire();
    registry_.release(name);
    return name;
  }
  std::string file(const std::string& suffix) { return std::to_string(job_name()) + suffix; }

  void convert(std::string_view type, std::string_view upload) {
    JobServices services{registry_, tools_, out_, slots_};
    const Reply reply = [this](std::string_view text) { out_.events.push_back("reply " + std::string(text)); };
    convert_to_silk(type, upload, services, reply);
  }

  ScratchDir dir_;
  WorkingDirectory cwd_{dir_.path()};
  support::ManualClock clock_;
  JobRegistry registry_{clock_};
  JobGauges gauges_;
  JobSlots slots_{0, gauges_};
  ScriptedTools tools_;
  EventSink out_;
};

TEST_F(ToSilk, SuccessfulConversionRepliesWithTheSilkFile) {
  // Leftovers of an earlier process under the same name are gone first.
  silk::testing::write_file(dir_ / file(".pcm"), "stale");
  silk::testing::write_file(dir_ / file(".silk"), "stale");
  tools_.scripts["./ffmpeg"] = {std::nullopt, "pcm_s16le, 24000 Hz, s16, 384 kb/s", "pcm bytes"};
  tools_.scripts["./encoder"] = {std::nullopt, "encoder chatter", "silk bytes"};

  convert("wav", "wav bytes");

  const std::string n = std::to_string(job_name());
  EXPECT_EQ(tools_.calls, (std::vector<std::string>{
                              "./ffmpeg -i ./" + n + ".wav -ac 1 -ar 24000 -f s16le -flush_packets 1 ./" + n + ".pcm",
                              "./encoder ./" + n + ".pcm ./" + n + ".silk -tencent"}));
  EXPECT_EQ(tools_.files_seen.front(), std::set<std::string>{n + ".wav"});
  EXPECT_EQ(out_.events, (std::vector<std::string>{"print 输出信息\n24000 384000\n输出完成\n",
                                                   "reply " + encode_base64("silk bytes")}));
  EXPECT_TRUE(dir_.names().empty());
}

TEST_F(ToSilk, AResultOfManyKilobytesArrivesInPiecesThatJoinToItsBase64) {
  std::string silk(1'000'001, '\0');
  for (std::size_t i = 0; i < silk.size(); ++i) silk[i] = static_cast<char>(i * 7 + i / 251);
  tools_.scripts["./ffmpeg"] = {std::nullopt, "", "pcm bytes"};
  tools_.scripts["./encoder"] = {std::nullopt, "", silk};

  convert("wav", "wav bytes");

  std::string joined;
  std::size_t replies = 0;
  for (const std::string& event : out_.events) {
    if (event.rfind("reply ", 0) != 0) continue;
    joined += event.substr(6);
    ++replies;
  }
  EXPECT_GT(replies, 1u);
  EXPECT_EQ(joined, encode_base64(silk));
  EXPECT_TRUE(dir_.names().empty());
}

TEST_F(ToSilk, FailuresReplyThenPrintTheFailureLineAndLeaveNothing) {
  struct Case {
    std::string type;
    ScriptedTools::Script ffmpeg;
    ScriptedTools::Script encoder;
    std::size_t tools_run;
    std::vector<std::string> events;
  };
  const std::string probe = "print 输出信息\n 000\n输出完成\n";
  const Case cases[] = {
      {"mp3", {"exit status 1", "bad mp3", "half"}, {}, 1,
       {"reply Mp3转pcm失败!", "print exit status 1: bad mp3"}},
      {"wav", {"signal: killed", "", std::nullopt}, {}, 1,
       {"reply wav转pcm失败!", "print signal: killed: "}},
      {"mp3", {std::nullopt, "", "pcm"}, {"exit status 2", "no frames", "partial"}, 2,
       {probe, "reply pcm转silk失败!", "print exit status 2: no frames"}},
      // The encoder claims success but wrote nothing.
      {"wav", {std::nullopt, "", "pcm"}, {std::nullopt, "", std::nullopt}, 2,
       {probe, "reply pcm转silk失败!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + c.events.back());
    tools_.calls.clear();
    tools_.files_seen.clear();
    out_.events.clear();
    tools_.scripts["./ffmpeg"] = c.ffmpeg;
    tools_.scripts["./encoder"] = c.encoder;

    convert(c.type, "upload");

    EXPECT_EQ(tools_.calls.size(), c.tools_run);
    EXPECT_EQ(out_.events, c.events);
    EXPECT_TRUE(dir_.names().empty());
  }
}

// A failure that escapes the job midway (here a failed allocation) still
// removes every file the job and its tools wrote, and frees its name.
TEST_F(ToSilk, AnExceptionOnTheWayLeavesNoFileAndFreesTheName) {
  struct Case {
    std::string label;
    ScriptedTools::Script ffmpeg;
    ScriptedTools::Script encoder;
    bool reply_throws;
  };
  const Case cases[] = {
      {"in the first tool run", {std::nullopt, "", "pcm", true}, {}, false},
      {"in the second tool run", {std::nullopt, "", "pcm"}, {std::nullopt, "", "silk", true}, false},
      {"while replying with the result", {std::nullopt, "", "pcm"}, {std::nullopt, "", "silk"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    tools_.scripts["./ffmpeg"] = c.ffmpeg;
    tools_.scripts["./encoder"] = c.encoder;
    JobServices services{registry_, tools_, out_, slots_};
    const Reply reply = [&c](std::string_view) {
      if (c.reply_throws) throw std::bad_alloc();
    };
    EXPECT_THROW(convert_to_silk("mp3", "upload", services, reply), std::bad_alloc);
    EXPECT_TRUE(dir_.names().empty());
    EXPECT_EQ(registry_.names_in_use(), 0u);
  }
}

// A tool still running when the job ends by an exception is killed and
// reaped by the job, before its files go.
TEST_F(ToSilk, AnExceptionWhileAToolRunsEndsTheTool) {
  struct StartsThenThrows final : ToolRunner {
    pid_t started = 0;
    ToolOutcome run(const ToolCall&, ChildGate& gate) override {
      support::SpawnFailure failure;
      const support::ChildProcess* child =
          gate.launch([] { return support::ChildProcess::spawn({"/bin/sleep", "30"}, {}); }, failure);
      if (child != nullptr) started = child->id();
      throw std::bad_alloc();
    }
  } tools;
  JobServices services{registry_, tools, out_, slots_};
  const Reply reply = [](std::string_view) {};
  EXPECT_THROW(convert_to_silk("wav", "upload", services, reply), std::bad_alloc);
  ASSERT_GT(tools.started, 0);
  // Reaped already: the pid is no longer this process's child.
  EXPECT_EQ(::kill(tools.started, 0), -1);
  EXPECT_TRUE(dir_.names().empty());
}

// A tool that keeps rewriting its output while an exception ends its job:
// were it killed only after the job's files are removed, it could write its
// file again in between and leave it behind. Thousands of other files in the
// working directory make the removal (which reads the directory for partial
// copies) take long enough for that to happen every time.
TEST_F(ToSilk, AToolStillWritingWhenAnExceptionEndsItsJobLeavesNoFile) {
  struct WritesThenThrows final : ToolRunner {
    ToolOutcome run(const ToolCall& call, ChildGate& gate) override {
      const std::string& output = call.args.back();
      support::SpawnFailure failure;
      gate.launch(
          [&] { return support::ChildProcess::spawn({"/bin/sh", "-c", "while :; do echo pcm > \"$0\"; done", output}, {}); },
          failure);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!fs::exists(output) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // Still writing: a little longer, so that it writes again and again.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      throw std::bad_alloc();
    }
  } tools;
  constexpr int others = 30000;
  for (int i = 0; i < others; ++i) silk::testing::write_file(dir_ / ("other-" + std::to_string(i)), "");
  JobServices services{registry_, tools, out_, slots_};
  const Reply reply = [](std::string_view) {};
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    EXPECT_THROW(convert_to_silk("mp3", "upload", services, reply), std::bad_alloc);
    // Any file the tool could still write would be there by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::set<std::string> left = dir_.names();
    std::erase_if(left, [](const std::string& name) { return name.starts_with("other-"); });
    ASSERT_EQ(left, std::set<std::string>{});
  }
}

// The result's read failing after its first piece went out: the job ends by
// an exception, which abandons the answer, rather than returning as if the
// pieces sent were the whole result. Its files go all the same.
TEST_F(ToSilk, AResultWhoseReadFailsMidwayNeverEndsAsAWholeAnswer) {
  const std::string silk(1'000'000, 's');
  tools_.scripts["./ffmpeg"] = {std::nullopt, "", "pcm bytes"};
  tools_.scripts["./encoder"] = {std::nullopt, "", silk};
  JobServices services{registry_, tools_, out_, slots_};
  services.read_result = [reads = 0](int fd, char* buffer, std::size_t size) mutable -> ssize_t {
    if (++reads == 2) {
      errno = EIO;
      return -1;
    }
    return support::read_fully(fd, buffer, size);
  };
  std::string replied;
  const Reply reply = [&](std::string_view text) { replied += text; };

  EXPECT_THROW(convert_to_silk("wav", "upload", services, reply), std::runtime_error);

  EXPECT_FALSE(replied.empty()) << "the failure should come after the first piece";
  EXPECT_LT(replied.size(), encode_base64(silk).size());
  EXPECT_TRUE(dir_.names().empty());
  EXPECT_EQ(registry_.names_in_use(), 0u);
}

TEST_F(ToSilk, FailedUploadWritePrintsTheErrorThenReplies) {
  fs::create_directory(dir_ / file(".mp3"));

  convert("mp3", "upload");

  EXPECT_TRUE(tools_.calls.empty());
  EXPECT_EQ(out_.events, (std::vector<std::string>{"print open ./" + file(".mp3") + ": is a directory",
                                                   "reply 写文件失败!"}));
}

}  // namespace
}  // namespace silk::conversion
