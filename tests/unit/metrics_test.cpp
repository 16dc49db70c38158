// The Prometheus text exposition: escaping, counter families, histogram
// buckets (cumulative, ending at +Inf) with their _sum and _count.
#include "shell/metrics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace silk::shell {
namespace {

TEST(MetricsText, EscapesHelpAndLabelValues) {
  struct Case {
    std::string_view raw, help, label;
  };
  const Case cases[] = {
      {"plain", "plain", "plain"},
      {"a\\b", "a\\\\b", "a\\\\b"},
      {"two\nlines", "two\\nlines", "two\\nlines"},
      {"say \"hi\"", "say \"hi\"", "say \\\"hi\\\""},
      {"转码失败!", "转码失败!", "转码失败!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.raw));
    EXPECT_EQ(exposition::escape_help(c.raw), c.help);
    EXPECT_EQ(exposition::escape_label_value(c.raw), c.label);
  }
}

TEST(MetricsText, WritesNumbersInTheirShortestForm) {
  EXPECT_EQ(exposition::number(0), "0");
  EXPECT_EQ(exposition::number(3), "3");
  EXPECT_EQ(exposition::number(0.005), "0.005");
  EXPECT_EQ(exposition::number(2.5), "2.5");
  EXPECT_EQ(exposition::number(INFINITY), "+Inf");
  EXPECT_EQ(exposition::number(-INFINITY), "-Inf");
  EXPECT_EQ(exposition::number(NAN), "NaN");
}

TEST(MetricsText, CounterFamilyHasItsHeaderAndOneLinePerLabelSet) {
  MetricRegistry registry;
  CounterFamily& family = registry.counter("test_total", "What is\ncounted.", {"route", "code"});
  family.with({"/silkto", "200"}).add(2);
  family.with({"other", "404"}).add();
  family.with({"/silkto", "200"}).add();
  EXPECT_EQ(registry.exposition(),
            "# HELP test_total What is\\ncounted.\n"
            "# TYPE test_total counter\n"
            "test_total{route=\"/silkto\",code=\"200\"} 3\n"
            "test_total{route=\"other\",code=\"404\"} 1\n");
}

TEST(MetricsText, LabelValuesAreEscapedInLines) {
  MetricRegistry registry;
  registry.counter("odd_total", "Odd labels.", {"word"}).with({"a\"b\\c\nd"}).add();
  EXPECT_NE(registry.exposition().find("odd_total{word=\"a\\\"b\\\\c\\nd\"} 1\n"), std::string::npos);
}

TEST(MetricsText, HistogramBucketsAreCumulativeAndEndAtInf) {
  MetricRegistry registry;
  HistogramFamily& family = registry.histogram("took_seconds", "Time taken.", {"tool"}, {0.1, 1, 10});
  Histogram& histogram = family.with({"ffmpeg"});
  for (const double value : {0.05, 0.1, 0.5, 5.0, 50.0}) histogram.observe(value);
  EXPECT_EQ(registry.exposition(),
            "# HELP took_seconds Time taken.\n"
            "# TYPE took_seconds histogram\n"
            "took_seconds_bucket{tool=\"ffmpeg\",le=\"0.1\"} 2\n"  // a bound holds values equal to it
            "took_seconds_bucket{tool=\"ffmpeg\",le=\"1\"} 3\n"
            "took_seconds_bucket{tool=\"ffmpeg\",le=\"10\"} 4\n"
            "took_seconds_bucket{tool=\"ffmpeg\",le=\"+Inf\"} 5\n"
            "took_seconds_sum{tool=\"ffmpeg\"} 55.65\n"
            "took_seconds_count{tool=\"ffmpeg\"} 5\n");
}

TEST(MetricsText, HistogramWithoutLabelsAndWithoutObservations) {
  MetricRegistry registry;
  registry.histogram("idle_seconds", "Nothing yet.", {}, {1}).with({});
  EXPECT_EQ(registry.exposition(),
            "# HELP idle_seconds Nothing yet.\n"
            "# TYPE idle_seconds histogram\n"
            "idle_seconds_bucket{le=\"1\"} 0\n"
            "idle_seconds_bucket{le=\"+Inf\"} 0\n"
            "idle_seconds_sum 0\n"
            "idle_seconds_count 0\n");
}

TEST(MetricsText, SamplesAreReadAtEachExposition) {
  MetricRegistry registry;
  double value = 1;
  registry.sample({"level", "A level.", "gauge", [&value] { return value; }});
  EXPECT_EQ(registry.exposition(), "# HELP level A level.\n# TYPE level gauge\nlevel 1\n");
  value = 2.5;
  EXPECT_EQ(registry.exposition(), "# HELP level A level.\n# TYPE level gauge\nlevel 2.5\n");
}

TEST(Metrics, CountsFromManyThreadsAreAllKept) {
  MetricRegistry registry;
  Counter& counter = registry.counter("many_total", "Many.", {}).with({});
  Histogram& histogram = registry.histogram("many_seconds", "Many.", {}, {1}).with({});
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 10000; ++i) {
          counter.add();
          histogram.observe(0.5);
        }
      });
    }
  }
  EXPECT_EQ(counter.value(), 40000u);
  const Histogram::Snapshot snapshot = histogram.snapshot();
  EXPECT_EQ(snapshot.count, 40000u);
  EXPECT_DOUBLE_EQ(snapshot.sum, 20000);
}

}  // namespace
}  // namespace silk::shell
