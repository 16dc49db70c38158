/*
 * Compares the tool calls planned for a command-line conversion with expected argument vectors.
 * Without options the expectation is built from the service's own call builders, so a change there
 * is followed here. With options the vectors are written out, to pin where each option lands.
 */
#include "convert/tool_chain.hpp"

#include "conversion/tool_calls.hpp"

#include <gtest/gtest.h>

namespace silk::convert {
namespace {

// Puts the program's path in front of its arguments, so one comparison covers both and a mismatch
// prints the whole command.
std::vector<std::string> argv_of(const conversion::ToolCall& call) {
  std::vector<std::string> argv{call.path};
  argv.insert(argv.end(), call.args.begin(), call.args.end());
  return argv;
}

ConvertOptions to(Target target) {
  ConvertOptions options;
  options.to = target;
  return options;
}

// Without options a file is converted exactly as the service converts an
// upload, so that both give the same bytes.
TEST(ConvertToolChain, WithoutOptionsEveryCallIsTheServicesOwn) {
  using namespace conversion;
  struct Case {
    Target target;
    std::vector<ToolCall> calls;
  };
  const Case cases[] = {
      {Target::mp3, {silk_to_pcm_call("in", "w.pcm"), pcm_to_audio_call("w.pcm", "out")}},
      {Target::wav, {silk_to_pcm_call("in", "w.pcm"), pcm_to_audio_call("w.pcm", "out")}},
      {Target::pcm, {silk_to_pcm_call("in", "out")}},
      {Target::silk, {audio_to_pcm_call("in", "w.pcm"), pcm_to_silk_call("w.pcm", "out")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(extension_of(c.target)));
    const ToolChain chain = tool_chain(to(c.target), "in", "w.pcm", "out");
    // Fatal, because the loop below indexes the chain by the expected number of calls.
    ASSERT_EQ(chain.steps.size(), c.calls.size());
    for (std::size_t i = 0; i < c.calls.size(); ++i) EXPECT_EQ(argv_of(chain.steps[i].call), argv_of(c.calls[i]));
  }
}

TEST(ConvertToolChain, OptionsReachTheToolThatTakesThem) {
  // The two -ar options differ by position: 24000 stands before -i and describes the raw input,
  // while 16000 stands after it and sets the output's rate.
  ConvertOptions mp3 = to(Target::mp3);
  mp3.rate = 16000;
  mp3.bitrate = 32000;
  EXPECT_EQ(argv_of(tool_chain(mp3, "in", "w.pcm", "out").steps[1].call),
            (std::vector<std::string>{"./ffmpeg", "-xerror", "-f", "s16le", "-ar", "24000", "-i", "w.pcm", "-ac", "1",
                                      "-ar", "16000", "-b:a", "32000", "out"}));
  // The encoder takes the bit rate as -rate, which is not a sample rate.
  ConvertOptions silk = to(Target::silk);
  silk.silk = SilkVariant::sdk;
  silk.bitrate = 20000;
  EXPECT_EQ(argv_of(tool_chain(silk, "in", "w.pcm", "out").steps[1].call),
            (std::vector<std::string>{"./encoder", "w.pcm", "out", "-rate", "20000"}));
  // Plain PCM takes one step straight to the output. A rate adds a second step, so the decoder
  // writes to the work file, and that file is the one measured, as it still has the codec's own
  // rate.
  ConvertOptions pcm = to(Target::pcm);
  pcm.rate = 8000;
  const ToolChain resampled = tool_chain(pcm, "in", "w.pcm", "out");
  ASSERT_EQ(resampled.steps.size(), 2u);
  EXPECT_EQ(resampled.measured, "w.pcm");
}

}  // namespace
}  // namespace silk::convert
