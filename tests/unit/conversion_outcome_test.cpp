// What a job tells its observer: the outcome label and tool limit its plan
// gives the failing step (before that step's reply), and the length of the
// plan's audio file once the codec's step succeeded. For every route and
// type, with stand-in tools in a scratch working directory.
#include "conversion/silk_to.hpp"
#include "conversion/to_silk.hpp"

#include "conversion/job.hpp"

#include "scratch_dir.hpp"
#include "support/clock.hpp"
#include "testkit/scripted_tools.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace silk::conversion {
namespace {

using silk::testing::ScriptedTools;
using unit_testing::ScratchDir;
using unit_testing::WorkingDirectory;

// Observer calls and replies, in the order they happen.
class Events final : public ConversionObserver {
 public:
  // Notes that there was a limit but not which one, so the cases tell a limited failure from a
  // plain one and leave the kind of limit unchecked.
  void failed(std::string_view outcome, std::optional<ToolLimit> limit) override {
    list.push_back("failed " + std::string(outcome) + (limit ? " by a limit" : ""));
  }
  // Keeps the byte count in the text, so a measurement of the wrong file would show: the scripted
  // PCM has 9 bytes and the unscripted output has 5.
  void audio_measured(std::uint64_t pcm_bytes) override { list.push_back("audio " + std::to_string(pcm_bytes)); }
  std::vector<std::string> list;
};

using RoutePlans = std::span<const TypedPlan> (*)();

// One job: the plan is found by route and type, and the scripts are keyed by the tool's path as
// the plan calls it. A tool without a script falls back to the unscripted behaviour set in the
// loop.
struct Case {
  std::string name;
  RoutePlans plans;
  std::string type;
  std::map<std::string, ScriptedTools::Script> scripts;
  std::vector<std::string> events;  // "reply" for any reply text
};

TEST(ConversionOutcome, EachFailingStepIsLabelledByItsPlanBeforeItsReply) {
  // A tool that fails and leaves no output file, with the limit that stopped it, if there was one.
  const auto failing = [](std::optional<ToolLimit> limit) {
    return ScriptedTools::Script{.error = "exit status 1", .writes = std::nullopt, .limit = limit};
  };
  // Nine bytes, which is where the 9 of each "audio 9" comes from.
  const ScriptedTools::Script pcm9{.writes = "123456789"};
  // The tool reports no error but leaves no file, so the failure appears when its output is
  // wanted, and it must still carry that step's label.
  const ScriptedTools::Script writes_nothing{.writes = std::nullopt};
  // The audio is measured once the codec's step has succeeded, which is the first step from silk
  // and the last step to silk. An ffmpeg failure after the decoder therefore follows "audio 9",
  // while a failing encoder gives no audio event. An encoder that succeeds without writing gives
  // both: the PCM is measured, then the missing result is a failed encode.
  const std::vector<Case> cases = {
      {"silk to pcm, decoder stopped by its time limit", silk_to_plans, "pcm",
       {{"./decoder", failing(ToolLimit::time)}}, {"failed decode by a limit", "reply"}},
      {"silk to pcm, no result to read", silk_to_plans, "pcm", {{"./decoder", writes_nothing}},
       {"failed decode", "reply"}},
      {"silk to pcm", silk_to_plans, "pcm", {{"./decoder", pcm9}}, {"audio 9", "reply"}},
      {"silk to mp3, ffmpeg fails after the codec", silk_to_plans, "mp3",
       {{"./decoder", pcm9}, {"./ffmpeg", failing(ToolLimit::output_size)}},
       {"audio 9", "failed ffmpeg_out by a limit", "reply"}},
      {"silk to wav, no result to read", silk_to_plans, "wav", {{"./decoder", pcm9}, {"./ffmpeg", writes_nothing}},
       {"audio 9", "failed ffmpeg_out", "reply"}},
      {"mp3 to silk, ffmpeg fails", to_silk_plans, "mp3", {{"./ffmpeg", failing(std::nullopt)}},
       {"failed ffmpeg_in", "reply"}},
      {"wav to silk, encoder out of memory", to_silk_plans, "wav",
       {{"./ffmpeg", pcm9}, {"./encoder", failing(ToolLimit::memory)}}, {"failed encode by a limit", "reply"}},
      {"mp3 to silk, no result to read", to_silk_plans, "mp3", {{"./ffmpeg", pcm9}, {"./encoder", writes_nothing}},
       {"audio 9", "failed encode", "reply"}},
      {"wav to silk", to_silk_plans, "wav", {{"./ffmpeg", pcm9}}, {"audio 9", "reply"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // The job's files have relative paths, so the scratch directory has to be the working
    // directory while the job runs. It is declared after the directory and so is destroyed before
    // it.
    WorkingDirectory cwd(dir.path());
    support::ManualClock clock;
    JobRegistry registry(clock);
    JobGauges gauges;
    JobSlots slots(0, gauges);
    ScriptedTools tools;
    tools.scripts = c.scripts;
    // Lets a case script just the tools it is about: in "wav to silk" the encoder has no script,
    // and these bytes become its result.
    tools.unscripted.writes = "bytes";
    shell::StringSink out;
    Events events;
    JobServices services{registry, tools, out, slots};
    services.observer = &events;
    // Consecutive pieces of a reply fold into one entry, so the cases do not depend on how many
    // pieces are written. A reply sent before a failure would still show, as an entry ahead of it.
    const Reply reply = [&events](std::string_view) {
      if (events.list.empty() || events.list.back() != "reply") events.list.emplace_back("reply");
    };
    // The plan is dereferenced unchecked, so the type of each case must be one its route has a
    // plan for.
    run_job(*plan_for(c.plans(), c.type), "upload", services, reply);
    EXPECT_EQ(events.list, c.events);
    // Holds for the failing cases as well as the successful ones: when run_job returns, neither
    // the upload nor an intermediate or partial result may be left behind.
    EXPECT_TRUE(dir.names().empty());
  }
}

}  // namespace
}  // namespace silk::conversion
