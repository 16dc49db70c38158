// The Prometheus text exposition: escaping, counter families, histogram
// buckets (cumulative, ending at +Inf) with their _sum and _count, families
// collected elsewhere; and the checks of names and label counts.
#include "shell/metrics.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <thread>

namespace silk::shell {
namespace {

// Drives a MetricRegistry through registration, counting and exposition, and compares the text it
// writes with the expected lines. A family is registered first, its children are picked by label
// values, and counts or observations go into those children. Samples, gauges and collectors are
// instead read when exposition() is called. A ChildTable binds label combinations of one family
// ahead of time and reaches them by position. Misuse, such as a bad or repeated name, a wrong
// label count or a position out of range, is expected as std::logic_error. Registries are local to
// the tests, so names may repeat between them.
TEST(MetricsText, EscapesHelpAndLabelValues) {
  struct Case {
    std::string_view raw, help, label;
  };
  // The quote row is where the two escapers part: a label value stands between quotes in its line,
  // so a quote inside it needs a backslash, while help text runs unquoted to the end of the line.
  // Backslash and newline are escaped in both, and UTF-8 text passes through unchanged.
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
  // The same label values must lead back to the child that already holds 2, so the family shows
  // one line with 2 + 1 = 3 and not two lines.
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
  // Traced through the bounds: 0.05 and 0.1 fall in the first bucket (2), 0.5 brings the second to
  // 3, 5.0 the third to 4, and 50.0 is above every finite bound, so only +Inf reaches 5. The sum
  // is 0.05 + 0.1 + 0.5 + 5 + 50 = 55.65.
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
  // A family without labels still has a child, reached with an empty list. Asking for it is enough
  // to have it listed with zeros, and its sum and count lines then carry no braces.
  registry.histogram("idle_seconds", "Nothing yet.", {}, {1}).with({});
  EXPECT_EQ(registry.exposition(),
            "# HELP idle_seconds Nothing yet.\n"
            "# TYPE idle_seconds histogram\n"
            "idle_seconds_bucket{le=\"1\"} 0\n"
            "idle_seconds_bucket{le=\"+Inf\"} 0\n"
            "idle_seconds_sum 0\n"
            "idle_seconds_count 0\n");
}

TEST(MetricsText, SamplesAndGaugesAreReadAtEachExposition) {
  MetricRegistry registry;
  double value = 1;
  std::atomic<std::int64_t> held{3};
  // The lambda reads the local by reference and the gauge reads the atomic itself, so both locals
  // must live as long as the registry is scraped. The changes further down show in the second
  // exposition without a new registration.
  registry.sample({"level", "A level.", SampleType::gauge, [&value] { return value; }});
  registry.gauge("held_bytes", "Held.", held);
  EXPECT_EQ(registry.exposition(),
            "# HELP level A level.\n# TYPE level gauge\nlevel 1\n"
            "# HELP held_bytes Held.\n# TYPE held_bytes gauge\nheld_bytes 3\n");
  value = 2.5;
  held = -2;
  EXPECT_EQ(registry.exposition(),
            "# HELP level A level.\n# TYPE level gauge\nlevel 2.5\n"
            "# HELP held_bytes Held.\n# TYPE held_bytes gauge\nheld_bytes -2\n");
}

TEST(MetricsText, CollectorsAreWrittenBySnapshotInTheirPlace) {
  MetricRegistry registry;
  registry.counter("first_total", "First.", {}).with({}).add();
  // The first half declares the family and its label names, and the callback fills in the snapshot
  // at the scrape. Registered between a counter and a sample, its lines must come out between
  // theirs. The point with value 0 is written too.
  registry.collector({{{"kept_elsewhere_total", {"route"}}}, [](std::vector<FamilySnapshot>& out) {
                        out.push_back({.name = "kept_elsewhere_total", .help = "Elsewhere.",
                                       .type = MetricType::counter, .labels = {"route"},
                                       .points = {{.values = {"/a"}, .value = 2}, {.values = {"/b"}, .value = 0}}});
                      }});
  registry.sample({"last", "Last.", SampleType::gauge, [] { return 7.0; }});
  EXPECT_EQ(registry.exposition(),
            "# HELP first_total First.\n# TYPE first_total counter\nfirst_total 1\n"
            "# HELP kept_elsewhere_total Elsewhere.\n# TYPE kept_elsewhere_total counter\n"
            "kept_elsewhere_total{route=\"/a\"} 2\nkept_elsewhere_total{route=\"/b\"} 0\n"
            "# HELP last Last.\n# TYPE last gauge\nlast 7\n");
}

// A wrong number of label values is a programming error, never a line cut
// short or a child under the wrong labels.
TEST(Metrics, AWrongLabelCountThrowsOnEveryCall) {
  MetricRegistry registry;
  CounterFamily& counters = registry.counter("pairs_total", "Pairs.", {"route", "code"});
  HistogramFamily& histograms = registry.histogram("took_seconds", "Took.", {"tool"}, {1});
  counters.with({"/a", "200"}).add();
  // The second pass covers a lookup that follows a failed one: if a refused call left a child
  // behind under the short or long label list, the next call would find it and not throw.
  for (int call = 0; call < 2; ++call) {
    EXPECT_THROW(counters.with({"/a"}), std::logic_error);
    EXPECT_THROW(counters.with({"/a", "200", "x"}), std::logic_error);
    EXPECT_THROW(histograms.with({}), std::logic_error);
  }
  // The declaration and the snapshot's labels agree here; only the point is short, with one value
  // for two labels. Registration therefore succeeds and the error has to come from exposition().
  registry.collector({{{"bad_total", {"a", "b"}}}, [](std::vector<FamilySnapshot>& out) {
                        out.push_back({.name = "bad_total", .type = MetricType::counter, .labels = {"a", "b"},
                                       .points = {{.values = {"only one"}}}});
                      }});
  EXPECT_THROW(registry.exposition(), std::logic_error);
}

// A table binds every combination up front, yet lists only what was
// counted; what it hands out is the family's own child.
TEST(ChildTable, BindsEveryCombinationAndListsWhatWasCounted) {
  MetricRegistry registry;
  CounterFamily& family = registry.counter("pairs_total", "Pairs.", {"route", "code"});
  // Three routes and two codes make six bound children, yet the exposition that follows holds only
  // the family's header, as none of them has been counted.
  const ChildTable<Counter, 2> table(family, {{{"/a", "/b", "other"}, {"200", "404"}}});
  EXPECT_EQ(registry.exposition(), "# HELP pairs_total Pairs.\n# TYPE pairs_total counter\n");
  // Positions follow the lists given above: (1, 0) is /b with 200, (2, 1) is other with 404, and
  // (0, 1) is /a with 404. The /a line is expected first although it is counted last.
  table.at(1, 0).add();
  table.at(2, 1).add(3);
  table.at(0, 1).add();
  EXPECT_EQ(registry.exposition(),
            "# HELP pairs_total Pairs.\n# TYPE pairs_total counter\n"
            "pairs_total{route=\"/a\",code=\"404\"} 1\n"
            "pairs_total{route=\"/b\",code=\"200\"} 1\n"
            "pairs_total{route=\"other\",code=\"404\"} 3\n");
  EXPECT_EQ(&table.at(2, 1), &family.with({"other", "404"}));
  // A value missing from its label's list gives the length of that list, here 2 for the two codes.
  // That is one past the last valid position, and at() throws on such a position, so a caller has
  // to handle it or list a catch-all value.
  EXPECT_EQ(table.position(0, "/b"), 1u);
  EXPECT_EQ(table.position(1, "500"), 2u);  // none of them

  // Asked for as a child to list, a bound child is listed at zero.
  family.with({"/b", "404"});
  EXPECT_NE(registry.exposition().find("pairs_total{route=\"/b\",code=\"404\"} 0\n"), std::string::npos);

  HistogramFamily& histograms = registry.histogram("took_seconds", "Took.", {"tool"}, {1});
  // Histograms follow the same rule as counters: both tools are bound, but only the one with an
  // observation appears in the text.
  const ChildTable<Histogram, 1> tools(histograms, {{{"decoder", "encoder"}}});
  tools.at(1).observe(0.5);
  const std::string text = registry.exposition();
  EXPECT_NE(text.find("took_seconds_count{tool=\"encoder\"} 1\n"), std::string::npos);
  EXPECT_EQ(text.find("tool=\"decoder\""), std::string::npos);
}

// A position past its label's values would count another label set's child,
// or memory past the table: it is a programming error.
TEST(ChildTable, APositionOutOfItsLabelThrows) {
  MetricRegistry registry;
  CounterFamily& family = registry.counter("pairs_total", "Pairs.", {"route", "code"});
  // The table's number of dimensions must equal the family's number of labels, and this is checked
  // when the table is built.
  EXPECT_THROW((ChildTable<Counter, 1>(family, {{{"/a"}}})), std::logic_error);
  const ChildTable<Counter, 2> table(family, {{{"/a", "/b"}, {"200", "404", "500"}}});
  // Each position must be checked against its own label, not just the combined index against the
  // table's size. With two routes and three codes laid out row by row, {0, 3} would give index 3,
  // which is the child of {1, 0}, while {2, 0} would give 6, just past the six children.
  const std::pair<std::size_t, std::size_t> refused[] = {{2, 0}, {0, 3}, {5, 0}, {2, 3}};
  for (const auto& [route, code] : refused) {
    SCOPED_TRACE(testing::Message() << route << ", " << code);
    EXPECT_THROW(table.at(route, code), std::logic_error);
  }
  EXPECT_NO_THROW(table.at(1, 2).add());
}

TEST(Metrics, FamilyNamesAreValidAndRegisteredOnce) {
  for (const char* name : {"", "1st_total", "a-b", "a b", "é"}) {
    SCOPED_TRACE(name);
    // A fresh registry for each name leaves the name itself as the only ground for the refusal,
    // since nothing is registered yet that it could repeat.
    MetricRegistry registry;
    EXPECT_THROW(registry.counter(name, "Bad.", {}), std::logic_error);
  }
  // A colon is refused in a label name but accepted in a family name, as ns:fine_total shows
  // below. Likewise two leading underscores are refused and one is accepted.
  for (const char* label : {"", "__reserved", "a-b", "2nd", "a:b"}) {
    SCOPED_TRACE(label);
    MetricRegistry registry;
    EXPECT_THROW(registry.counter("fine_total", "Fine.", {label}), std::logic_error);
  }
  MetricRegistry registry;
  registry.counter("ns:fine_total", "Fine.", {"_route", "code2"});
  // Bucket lines add le themselves, so a histogram family with a label of that name would write it
  // twice in one line.
  EXPECT_THROW(registry.histogram("buckets", "Le is the bucket's.", {"le"}, {1}), std::logic_error);
  registry.histogram("seconds", "Seconds.", {}, {1});
  registry.sample({"level", "A level.", SampleType::gauge, [] { return 1.0; }});
  registry.collector({{{"process_threads"}}, [](std::vector<FamilySnapshot>&) {}});
  // One name was registered through each of the four kinds, and each kind now tries all four,
  // giving 16 refusals. Names are thus shared across kinds, and a collector's declared name is
  // taken even if its callback returns nothing.
  for (const char* taken : {"ns:fine_total", "seconds", "level", "process_threads"}) {
    SCOPED_TRACE(taken);
    EXPECT_THROW(registry.counter(taken, "Again.", {}), std::logic_error);
    EXPECT_THROW(registry.histogram(taken, "Again.", {}, {1}), std::logic_error);
    EXPECT_THROW(registry.sample({taken, "Again.", SampleType::gauge, [] { return 1.0; }}), std::logic_error);
    EXPECT_THROW(registry.collector({{{taken}}, [](std::vector<FamilySnapshot>&) {}}), std::logic_error);
  }
}

// A collector declares its families and their label names where it is
// registered: a label name that is no label name is refused there, and a
// snapshot it did not declare is refused at the scrape that makes it.
TEST(Metrics, CollectorsReturnOnlyWhatTheyDeclared) {
  for (const char* label : {"", "__reserved", "a-b", "le:x"}) {
    SCOPED_TRACE(label);
    MetricRegistry registry;
    EXPECT_THROW(registry.collector({{{"kept_total", {label}}}, [](std::vector<FamilySnapshot>&) {}}),
                 std::logic_error);
  }
  struct Case {
    const char* what;
    FamilySnapshot returned;
    bool refused;
  };
  const Case cases[] = {
      {"as declared", {.name = "kept_total", .labels = {"route"}}, false},
      {"an undeclared label", {.name = "kept_total", .labels = {"path"}}, true},
      {"a label more", {.name = "kept_total", .labels = {"route", "code"}}, true},
      {"a label less", {.name = "kept_total"}, true},
      {"another family", {.name = "other_total", .labels = {"route"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MetricRegistry registry;
    registry.collector({{{"kept_total", {"route"}}},
                        [&c](std::vector<FamilySnapshot>& out) { out.push_back(c.returned); }});
    if (c.refused) {
      EXPECT_THROW(registry.exposition(), std::logic_error);
    } else {
      // The accepted snapshot sets no help, type or points, so the header shows their defaults, an
      // empty help text and gauge, and no sample line follows.
      EXPECT_EQ(registry.exposition(), "# HELP kept_total \n# TYPE kept_total gauge\n");
    }
  }
}

TEST(Metrics, CountsFromManyThreadsAreAllKept) {
  MetricRegistry registry;
  Counter& counter = registry.counter("many_total", "Many.", {}).with({});
  Histogram& histogram = registry.histogram("many_seconds", "Many.", {}, {1}).with({});
  {
    // The jthreads join when this vector is destroyed at the end of the block, so the totals below
    // are read only after the last add.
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
  // 40000 observations of 0.5 make 20000. As 0.5 and its multiples here are exact in binary, the
  // order in which threads add cannot change the sum through rounding.
  EXPECT_DOUBLE_EQ(snapshot.sum, 20000);
}

}  // namespace
}  // namespace silk::shell
