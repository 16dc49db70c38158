// Conversion outcomes read from the first reply text, the limit of the last
// tool run, and the metered tool runner around a stand-in.
#include "conversion/conversion_metrics.hpp"

#include "conversion/metered_tool_runner.hpp"
#include "conversion/reply_texts.hpp"

#include <gtest/gtest.h>

namespace silk::conversion {
namespace {

TEST(ConversionOutcome, EachMessageNamesItsStep) {
  namespace text = reply_text;
  struct Case {
    std::string_view route, reply, outcome;
  };
  const Case cases[] = {
      {"/silkto", text::bad_request, "bad_request"},
      {"/tosilk", text::bad_base64, "bad_base64"},
      {"/tosilk", text::unsupported_type, "unsupported_type"},
      {"/silkto", text::write_failed, "write"},
      {"/silkto", text::silk_to_pcm_failed, "decode"},
      {"/silkto", text::pcm_to_mp3_failed, "ffmpeg_out"},
      {"/silkto", text::pcm_to_wav_failed, "ffmpeg_out"},
      {"/tosilk", text::mp3_to_pcm_failed, "ffmpeg_in"},
      {"/tosilk", text::wav_to_pcm_failed, "ffmpeg_in"},
      {"/tosilk", text::pcm_to_silk_failed, "encode"},
      {"/silkto", "AAECAw==", "ok"},
      {"/tosilk", "", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reply));
    EXPECT_EQ(conversion_outcome(c.route, c.reply), c.outcome);
  }
}

struct StandInTools final : ToolRunner {
  ToolOutcome next;
  ToolOutcome run(const ToolCall&, ChildGate&) override { return next; }
};

// Never asked: the stand-in tools start nothing.
struct NoGate final : ChildGate {
  support::ChildProcess* launch(const std::function<support::SpawnResult()>&, support::SpawnFailure&) override {
    return nullptr;
  }
  support::ExitInfo reap() override { return {}; }
};

std::string exposition_of(const shell::MetricRegistry& registry) { return registry.exposition(); }

TEST(ConversionMetrics, AFailedStepCarriesTheLimitOfItsLastToolRun) {
  shell::MetricRegistry registry;
  ConversionMetrics metrics(registry);
  StandInTools inner;
  MeteredToolRunner tools(inner, metrics);
  NoGate gate;

  metrics.conversion_started();
  inner.next = {"signal: killed", "", ToolLimit::time};
  tools.run({"./ffmpeg", {"-i", "1.mp3", "1.pcm"}}, gate);
  metrics.conversion_ended("/tosilk", "mp3", "ffmpeg_in", 0.2);

  metrics.conversion_started();  // a new conversion forgets the earlier limit
  inner.next = {"exit status 1", "", std::nullopt};
  tools.run({"./decoder", {"2.silk", "2.pcm"}}, gate);
  metrics.conversion_ended("/silkto", "pcm", "decode", 0.01);

  const std::string text = exposition_of(registry);
  EXPECT_NE(text.find("silkbridge_conversions_total{route=\"/tosilk\",type=\"mp3\",outcome=\"ffmpeg_in\","
                      "limit=\"time\"} 1\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("silkbridge_conversions_total{route=\"/silkto\",type=\"pcm\",outcome=\"decode\","
                      "limit=\"none\"} 1\n"),
            std::string::npos);
  EXPECT_NE(text.find("silkbridge_tool_duration_seconds_count{tool=\"ffmpeg\"} 1\n"), std::string::npos);
  EXPECT_NE(text.find("silkbridge_tool_duration_seconds_count{tool=\"decoder\"} 1\n"), std::string::npos);
  EXPECT_NE(text.find("silkbridge_conversion_duration_seconds_bucket{route=\"/tosilk\",type=\"mp3\",le=\"0.25\"} 1\n"),
            std::string::npos);
}

TEST(ConversionMetrics, AudioSecondsAreTheCodecsPcmByRoute) {
  shell::MetricRegistry registry;
  ConversionMetrics metrics(registry);
  metrics.audio_converted("/silkto", 96000);  // 2 s
  metrics.audio_converted("/tosilk", 24000);  // 0.5 s
  metrics.audio_converted("/elsewhere", 48000);  // no such route: not counted
  const std::string text = exposition_of(registry);
  EXPECT_NE(text.find("silkbridge_audio_seconds_total{route=\"/silkto\"} 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("silkbridge_audio_seconds_total{route=\"/tosilk\"} 0.5\n"), std::string::npos);
}

}  // namespace
}  // namespace silk::conversion
