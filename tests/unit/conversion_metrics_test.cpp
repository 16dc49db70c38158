// The conversions' counts and durations, the metered tool runner around a
// stand-in, and the audio seconds by route.
#include "conversion/conversion_metrics.hpp"

#include "conversion/metered_tool_runner.hpp"

#include <gtest/gtest.h>

#include <map>

namespace silk::conversion {
namespace {

// Returns a copy of `next` whatever the call is, so a test sets `next` before each run. The
// wrapped runner can then take its tool label from the call alone, since nothing in the outcome
// names the tool.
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

TEST(ConversionMetrics, CountsConversionsWithTheirLimitAndTimesEachToolRun) {
  // The registry is declared before the metrics that are built on it, so it also outlives them. A
  // registry for each test keeps the counts of one test out of another's text.
  shell::MetricRegistry registry;
  ConversionMetrics metrics(registry, route_facts());
  StandInTools inner;
  MeteredToolRunner tools(inner, metrics);
  NoGate gate;

  // A time limit is set in the tool's outcome and given again to conversion_ended below. The
  // runner's call feeds the tool durations and conversion_ended feeds the conversion series, so
  // neither call stands in for the other.
  inner.next = {"signal: killed", "", ToolLimit::time};
  tools.run({"./ffmpeg", {"-i", "1.mp3", "1.pcm"}}, gate);
  metrics.conversion_ended("/tosilk", "mp3", "ffmpeg_in", ToolLimit::time, 0.2);
  inner.next = {"exit status 1", "", std::nullopt};
  tools.run({"./decoder", {"2.silk", "2.pcm"}}, gate);
  metrics.conversion_ended("/silkto", "pcm", "decode", std::nullopt, 0.01);
  metrics.conversion_ended("/elsewhere", "flac", "ok", std::nullopt, 0.01);  // not cached: through the family

  const std::string text = exposition_of(registry);
  // Each expected line carries its newline, so a count of 1 cannot match the start of 10 or 12.
  // The tool label is the path without its "./", and 0.2 s falls in the bucket up to 0.25 s.
  for (const char* line :
       {"silkbridge_conversions_total{route=\"/tosilk\",type=\"mp3\",outcome=\"ffmpeg_in\",limit=\"time\"} 1\n",
        "silkbridge_conversions_total{route=\"/silkto\",type=\"pcm\",outcome=\"decode\",limit=\"none\"} 1\n",
        "silkbridge_conversions_total{route=\"/elsewhere\",type=\"flac\",outcome=\"ok\",limit=\"none\"} 1\n",
        "silkbridge_tool_duration_seconds_count{tool=\"ffmpeg\"} 1\n",
        "silkbridge_tool_duration_seconds_count{tool=\"decoder\"} 1\n",
        "silkbridge_conversion_duration_seconds_bucket{route=\"/tosilk\",type=\"mp3\",le=\"0.25\"} 1\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
}

// Every label set the routes' plans name is counted on its own series,
// whichever route, type, outcome and limit it has: each one counted a
// different number of times shows that number.
TEST(ConversionMetrics, EachLabelSetOfTheRoutesCountsOnItsOwnSeries) {
  shell::MetricRegistry registry;
  const RouteFacts facts = route_facts();
  ConversionMetrics metrics(registry, facts);
  std::vector<std::pair<std::string, std::uint64_t>> expected;
  std::map<std::string, std::uint64_t> durations;
  std::uint64_t times = 1;
  for (const CountedRoute& route : facts.counted_routes) {
    // The route is looked up once and the result passed to conversion_ended in place of the path,
    // which exercises the other way of calling it than the test above.
    const ConversionMetrics::Route counted = metrics.route(route.path);
    for (const std::string& type : route.types) {
      for (const std::string& outcome : facts.outcomes) {
        for (const std::optional<ToolLimit> limit : counted_limits) {
          // Runs 2, 3, 4, 5, 6, 7, 1, 2 and so on. It is never 0, and neighbouring label sets
          // always differ, so a count that landed on the next series would show as a wrong number.
          times = times % 7 + 1;
          for (std::uint64_t i = 0; i < times; ++i) metrics.conversion_ended(counted, type, outcome, limit, 0.01);
          // The duration series has no outcome or limit label, so it gathers the counts of the
          // inner two loops: label sets counted 2, 3, 4 and 5 times add 14 to their route and
          // type.
          durations["silkbridge_conversion_duration_seconds_count{route=\"" + route.path + "\",type=\"" + type +
                    "\"}"] += times;
          expected.emplace_back("silkbridge_conversions_total{route=\"" + route.path + "\",type=\"" + type +
                                    "\",outcome=\"" + outcome + "\",limit=\"" +
                                    std::string(limit_label(limit)) + "\"}",
                                times);
        }
      }
    }
  }
  // Both kinds of keys are already complete series texts, so one loop can check the counters and
  // the duration counts.
  expected.insert(expected.end(), durations.begin(), durations.end());
  const std::string text = exposition_of(registry);
  for (const auto& [series, count] : expected) {
    // The space before the number and the newline after it make the match exact: 2 is not found in
    // 12 or in 20.
    EXPECT_NE(text.find(series + " " + std::to_string(count) + "\n"), std::string::npos) << series;
  }
}

TEST(ConversionMetrics, LimitLabels) {
  // A run that hit no limit still gets a label value, so the limit label is present on each
  // conversions series.
  EXPECT_EQ(limit_label(std::nullopt), "none");
  EXPECT_EQ(limit_label(ToolLimit::time), "time");
  EXPECT_EQ(limit_label(ToolLimit::output_size), "output_size");
  EXPECT_EQ(limit_label(ToolLimit::memory), "memory");
}

// The expected values rest on 48000 bytes of PCM to the second: 96000 / 48000 is 2 and 24000 /
// 48000 is 0.5. Unlike a conversion, which is counted under a route unknown to the plans, audio
// needs a known route.
TEST(ConversionMetrics, AudioSecondsAreTheCodecsPcmByRoute) {
  shell::MetricRegistry registry;
  ConversionMetrics metrics(registry, route_facts());
  metrics.audio_converted("/silkto", 96000);  // 2 s
  metrics.audio_converted("/tosilk", 24000);  // 0.5 s
  metrics.audio_converted("/elsewhere", 48000);  // no such route: not counted
  const std::string text = exposition_of(registry);
  EXPECT_NE(text.find("silkbridge_audio_seconds_total{route=\"/silkto\"} 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("silkbridge_audio_seconds_total{route=\"/tosilk\"} 0.5\n"), std::string::npos);
}

}  // namespace
}  // namespace silk::conversion
