/*
 * Counts observations, registers metric families and writes them as text. Whatever is registered
 * ends up as a collector in one list, whether its values live in the registry or elsewhere. A
 * scrape runs the collectors in that order under the registry's mutex, checks their snapshots
 * against what was declared, and formats the result once the mutex is released. Registration takes
 * the same mutex, so a collector's function must not register anything.
 */
#include "shell/metrics.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace silk::shell {

// One bucket more than there are bounds, the last for values above them all; make_unique starts
// each at zero. The bounds must be in ascending order, as observe searches them by halves.
Histogram::Histogram(std::span<const double> bounds)
    : bounds_(bounds.begin(), bounds.end()),
      buckets_(std::make_unique<std::atomic<std::uint64_t>[]>(bounds.size() + 1)) {}

void Histogram::observe(double value) {
  // The first bound at or above the value; past the last one, +Inf.
  const auto bucket = std::lower_bound(bounds_.begin(), bounds_.end(), value) - bounds_.begin();
  // With bounds 0.5 and 2.5, the value 0.5 goes to bucket 0, 1 to bucket 1 and 9 to bucket 2. The
  // bucket and the sum are two separate relaxed updates, so a snapshot taken between them sees one
  // without the other.
  buckets_[static_cast<std::size_t>(bucket)].fetch_add(1, std::memory_order_relaxed);
  sum_.fetch_add(value, std::memory_order_relaxed);
}

// Bucket counts 2, 1, 3 become 2, 3, 6. The total is the last running value, not a counter of its
// own, so it agrees with the +Inf bucket even while other threads observe.
Histogram::Snapshot Histogram::snapshot() const {
  Snapshot snapshot;
  std::uint64_t running = 0;
  for (std::size_t i = 0; i <= bounds_.size(); ++i) {
    running += buckets_[i].load(std::memory_order_relaxed);
    snapshot.cumulative.push_back(running);
  }
  snapshot.count = running;
  snapshot.sum = sum_.load(std::memory_order_relaxed);
  return snapshot;
}

bool Histogram::counted() const {
  for (std::size_t i = 0; i <= bounds_.size(); ++i) {
    if (buckets_[i].load(std::memory_order_relaxed) != 0) return true;
  }
  return false;
}

// The parameters give the labels first, the message the values first; both are plain sizes, so a
// swapped call would still compile.
void wrong_label_count(const std::string& family, std::size_t labels, std::size_t values) {
  throw std::logic_error(fmt::format("metric {}: {} label value(s) for {} label(s)", family, values, labels));
}

void position_out_of_range(const std::string& family, std::size_t label, std::size_t position) {
  throw std::logic_error(fmt::format("metric {}: no known value at position {} of label {}", family, position, label));
}

namespace {

FamilySnapshot snapshot(const CounterFamily& family) {
  FamilySnapshot snapshot{.name = family.name(), .help = family.help(), .type = MetricType::counter,
                          .labels = family.labels()};
  // The visit runs under the family's lock, so it must not ask the same family for a child.
  family.each([&](const LabelValues& values, const Counter& counter) {
    snapshot.points.push_back({.values = values, .value = static_cast<double>(counter.value())});
  });
  return snapshot;
}

FamilySnapshot snapshot(const HistogramFamily& family) {
  // The bounds travel with the snapshot because the cumulative counts carry none; the writer pairs
  // the two by index.
  FamilySnapshot snapshot{.name = family.name(), .help = family.help(), .type = MetricType::histogram,
                          .labels = family.labels(), .bounds = family.bounds()};
  family.each([&](const LabelValues& values, const Histogram& histogram) {
    snapshot.points.push_back({.values = values, .histogram = histogram.snapshot()});
  });
  return snapshot;
}

}  // namespace

// The caller holds mutex_. The name is inserted last, so one refused for its spelling or its
// labels is not taken.
void MetricRegistry::claim(const CollectedFamily& family) {
  const std::string& name = family.name;
  if (!exposition::valid_metric_name(name)) throw std::logic_error("not a metric name: \"" + name + "\"");
  for (const std::string& label : family.labels) {
    if (!exposition::valid_label_name(label)) {
      throw std::logic_error("metric " + name + ": not a label name: \"" + label + "\"");
    }
  }
  if (!names_.insert(name).second) throw std::logic_error("metric " + name + " is registered twice");
}

CounterFamily& MetricRegistry::counter(std::string name, std::string help, std::vector<std::string> labels) {
  std::lock_guard lock(mutex_);
  // Copied before the name and labels are moved into the family below.
  CollectedFamily declared{name, labels};
  claim(declared);
  counters_.push_back(std::make_unique<CounterFamily>(std::move(name), std::move(help), std::move(labels)));
  CounterFamily& family = *counters_.back();
  // The reference stays valid as counters_ grows, since the vector holds pointers and the family
  // itself does not move.
  collectors_.push_back({{std::move(declared)},
                         [&family](std::vector<FamilySnapshot>& out) { out.push_back(snapshot(family)); }});
  return family;
}

HistogramFamily& MetricRegistry::histogram(std::string name, std::string help,
                                           std::vector<std::string> labels, std::vector<double> bounds) {
  std::lock_guard lock(mutex_);
  CollectedFamily declared{name, labels};
  claim(declared);
  // The writer adds le to each bucket line itself; a label of that name would appear twice there.
  if (std::ranges::find(labels, "le") != labels.end()) throw std::logic_error("histogram " + name + ": label le");
  histograms_.push_back(std::make_unique<HistogramFamily>(std::move(name), std::move(help),
                                                          std::move(labels), std::move(bounds)));
  HistogramFamily& family = *histograms_.back();
  collectors_.push_back({{std::move(declared)},
                         [&family](std::vector<FamilySnapshot>& out) { out.push_back(snapshot(family)); }});
  return family;
}

void MetricRegistry::sample(Sample sample) {
  const MetricType type = sample.type == SampleType::counter ? MetricType::counter : MetricType::gauge;
  // The name is copied out here because the next statement moves the sample into the lambda. The
  // lock is left to collector(), as mutex_ cannot be taken twice by one thread.
  std::vector<CollectedFamily> families = {{sample.name}};
  collector({std::move(families), [sample = std::move(sample), type](std::vector<FamilySnapshot>& out) {
               out.push_back({.name = sample.name, .help = sample.help, .type = type,
                              .points = {{.value = sample.read()}}});
             }});
}

void MetricRegistry::gauge(std::string name, std::string help, const std::atomic<std::int64_t>& value) {
  sample({std::move(name), std::move(help), SampleType::gauge,
          [&value] { return static_cast<double>(value.load(std::memory_order_relaxed)); }});
}

void MetricRegistry::collector(Collector collector) {
  std::lock_guard lock(mutex_);
  for (const CollectedFamily& family : collector.families) claim(family);
  collectors_.push_back(std::move(collector));
}

namespace {

// A collector's snapshot must be a family it declared, with the label names
// it declared.
void check_declared(const Collector& collector, const FamilySnapshot& snapshot) {
  const auto declared = std::ranges::find(collector.families, snapshot.name, &CollectedFamily::name);
  if (declared == collector.families.end()) {
    throw std::logic_error("metric " + snapshot.name + ": not a family its collector declared");
  }
  // Compared as lists, so the order counts too: method,path does not match path,method.
  if (declared->labels != snapshot.labels) {
    throw std::logic_error(fmt::format("metric {}: labels {} where {} were declared", snapshot.name,
                                       fmt::join(snapshot.labels, ","), fmt::join(declared->labels, ",")));
  }
}

}  // namespace

std::vector<FamilySnapshot> MetricRegistry::collect() const {
  std::lock_guard lock(mutex_);
  std::vector<FamilySnapshot> families;
  for (const Collector& collector : collectors_) {
    // The collectors append to one shared list; this marks where the current one's snapshots
    // begin, so that only those are held against its declaration.
    const std::size_t first = families.size();
    collector.collect(families);
    for (std::size_t i = first; i < families.size(); ++i) check_declared(collector, families[i]);
  }
  return families;
}

// An exception from any collector or from the writer ends the whole scrape; no partial text is
// returned.
std::string MetricRegistry::exposition() const { return exposition::text(collect()); }

namespace exposition {
namespace {

// One pass over the input, so the backslashes it adds are not escaped again. Quotes are escaped
// only for label values, which stand between quotes; help text does not.
std::string escape(std::string_view text, bool quotes) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '"' && quotes) {
      escaped += "\\\"";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string_view type_word(MetricType type) {
  switch (type) {
    case MetricType::counter: return "counter";
    case MetricType::gauge: return "gauge";
    case MetricType::histogram: return "histogram";
  }
  return "untyped";
}

void labels_text(std::string& out, const FamilySnapshot& family, const LabelValues& values,
                 std::string_view le = {}) {
  // Checked before anything is indexed, as the loop below reads labels and values by the same
  // position.
  if (values.size() != family.labels.size()) wrong_label_count(family.name, family.labels.size(), values.size());
  // A series without labels gets no braces at all. With label method, value GET and le 0.5 the
  // result is {method="GET",le="0.5"}.
  if (values.empty() && le.empty()) return;
  out += '{';
  bool first = true;
  const auto pair = [&](std::string_view name, std::string_view value) {
    if (!first) out += ',';
    first = false;
    fmt::format_to(std::back_inserter(out), "{}=\"{}\"", name, escape_label_value(value));
  };
  for (std::size_t i = 0; i < values.size(); ++i) pair(family.labels[i], values[i]);
  if (!le.empty()) pair("le", le);
  out += '}';
}

void line(std::string& out, std::string_view name, const FamilySnapshot& family,
          const LabelValues& values, double value) {
  out += name;
  labels_text(out, family, values);
  out += ' ';
  out += number(value);
  out += '\n';
}

void histogram_point(std::string& out, const FamilySnapshot& family, const FamilySnapshot::Point& point) {
  const std::string bucket = family.name + "_bucket";
  const Histogram::Snapshot& histogram = point.histogram;
  for (std::size_t i = 0; i < histogram.cumulative.size(); ++i) {
    out += bucket;
    // The cumulative list is one longer than the bounds, and its last entry gets +Inf. Bounds 0.5
    // and 2.5 with counts 2, 3, 6 give the lines le="0.5" 2, le="2.5" 3 and le="+Inf" 6.
    const double bound = i < family.bounds.size() ? family.bounds[i] : INFINITY;
    labels_text(out, family, point.values, number(bound));
    fmt::format_to(std::back_inserter(out), " {}\n", histogram.cumulative[i]);
  }
  line(out, family.name + "_sum", family, point.values, histogram.sum);
  line(out, family.name + "_count", family, point.values, static_cast<double>(histogram.count));
}

// A digit is accepted anywhere but first, a colon only where the caller allows it.
bool name_char(char c, bool first, bool colon) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (colon && c == ':');
  return letter || (!first && c >= '0' && c <= '9');
}

bool valid_name(std::string_view name, bool colon) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (!name_char(name[i], i == 0, colon)) return false;
  }
  return true;
}

}  // namespace

bool valid_metric_name(std::string_view name) { return valid_name(name, true); }

// Prometheus keeps label names beginning with two underscores for its own use.
bool valid_label_name(std::string_view name) { return valid_name(name, false) && !name.starts_with("__"); }

std::string escape_help(std::string_view text) { return escape(text, false); }

std::string escape_label_value(std::string_view text) { return escape(text, true); }

std::string number(double value) {
  // fmt would write nan and inf, which are not the format's spellings.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  return fmt::format("{}", value);
}

void family(std::string& out, const FamilySnapshot& family) {
  // The header is written even for a family with no points. The name goes in unescaped: the
  // registry admits only valid ones.
  fmt::format_to(std::back_inserter(out), "# HELP {} {}\n# TYPE {} {}\n", family.name, escape_help(family.help),
                 family.name, type_word(family.type));
  for (const FamilySnapshot::Point& point : family.points) {
    if (family.type == MetricType::histogram) {
      histogram_point(out, family, point);
    } else {
      line(out, family.name, family, point.values, point.value);
    }
  }
}

std::string text(const std::vector<FamilySnapshot>& families) {
  std::string out;
  for (const FamilySnapshot& snapshot : families) family(out, snapshot);
  return out;
}

}  // namespace exposition
}  // namespace silk::shell
