#include "shell/metrics.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace silk::shell {

Histogram::Histogram(std::span<const double> bounds)
    : bounds_(bounds.begin(), bounds.end()),
      buckets_(std::make_unique<std::atomic<std::uint64_t>[]>(bounds.size() + 1)) {}

void Histogram::observe(double value) {
  // The first bound at or above the value; past the last one, +Inf.
  const auto bucket = std::lower_bound(bounds_.begin(), bounds_.end(), value) - bounds_.begin();
  buckets_[static_cast<std::size_t>(bucket)].fetch_add(1, std::memory_order_relaxed);
  sum_.fetch_add(value, std::memory_order_relaxed);
}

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

CounterFamily& MetricRegistry::counter(std::string name, std::string help,
                                       std::vector<std::string> labels) {
  std::lock_guard lock(mutex_);
  counters_.push_back(std::make_unique<CounterFamily>(std::move(name), std::move(help), std::move(labels)));
  CounterFamily& family = *counters_.back();
  writers_.emplace_back([&family](std::string& out) { exposition::counter_family(out, family); });
  return family;
}

HistogramFamily& MetricRegistry::histogram(std::string name, std::string help,
                                           std::vector<std::string> labels, std::vector<double> bounds) {
  std::lock_guard lock(mutex_);
  histograms_.push_back(std::make_unique<HistogramFamily>(std::move(name), std::move(help),
                                                          std::move(labels), std::move(bounds)));
  HistogramFamily& family = *histograms_.back();
  writers_.emplace_back([&family](std::string& out) { exposition::histogram_family(out, family); });
  return family;
}

void MetricRegistry::sample(Sample sample) {
  collector([sample = std::move(sample)](std::string& out) {
    exposition::header(out, sample.name, sample.help, sample.type);
    exposition::line(out, sample.name, {}, {}, sample.read());
  });
}

void MetricRegistry::collector(std::function<void(std::string&)> write) {
  std::lock_guard lock(mutex_);
  writers_.push_back(std::move(write));
}

std::string MetricRegistry::exposition() const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (const auto& write : writers_) write(out);
  return out;
}

namespace exposition {
namespace {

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

void labels_text(std::string& out, std::span<const std::string> labels,
                 std::span<const std::string> values, std::string_view extra_name = {},
                 std::string_view extra_value = {}) {
  if (labels.empty() && extra_name.empty()) return;
  out += '{';
  bool first = true;
  const auto pair = [&](std::string_view name, std::string_view value) {
    if (!first) out += ',';
    first = false;
    fmt::format_to(std::back_inserter(out), "{}=\"{}\"", name, escape_label_value(value));
  };
  for (std::size_t i = 0; i < labels.size() && i < values.size(); ++i) pair(labels[i], values[i]);
  if (!extra_name.empty()) pair(extra_name, extra_value);
  out += '}';
}

}  // namespace

std::string escape_help(std::string_view text) { return escape(text, false); }

std::string escape_label_value(std::string_view text) { return escape(text, true); }

std::string number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  return fmt::format("{}", value);
}

void header(std::string& out, std::string_view name, std::string_view help, std::string_view type) {
  fmt::format_to(std::back_inserter(out), "# HELP {} {}\n# TYPE {} {}\n", name, escape_help(help), name, type);
}

void line(std::string& out, std::string_view name, std::span<const std::string> labels,
          std::span<const std::string> values, double value) {
  out += name;
  labels_text(out, labels, values);
  out += ' ';
  out += number(value);
  out += '\n';
}

void counter_family(std::string& out, const CounterFamily& family) {
  header(out, family.name(), family.help(), "counter");
  family.each([&](const LabelValues& values, const Counter& counter) {
    line(out, family.name(), family.labels(), values, static_cast<double>(counter.value()));
  });
}

void histogram_family(std::string& out, const HistogramFamily& family) {
  header(out, family.name(), family.help(), "histogram");
  const std::string bucket = family.name() + "_bucket";
  family.each([&](const LabelValues& values, const Histogram& histogram) {
    const Histogram::Snapshot snapshot = histogram.snapshot();
    const std::span<const double> bounds = histogram.bounds();
    for (std::size_t i = 0; i < snapshot.cumulative.size(); ++i) {
      out += bucket;
      const double bound = i < bounds.size() ? bounds[i] : INFINITY;
      labels_text(out, family.labels(), values, "le", number(bound));
      fmt::format_to(std::back_inserter(out), " {}\n", snapshot.cumulative[i]);
    }
    line(out, family.name() + "_sum", family.labels(), values, snapshot.sum);
    line(out, family.name() + "_count", family.labels(), values, static_cast<double>(snapshot.count));
  });
}

}  // namespace exposition
}  // namespace silk::shell
