// Counters and histograms an operator scrapes, and their text in the
// Prometheus exposition format (version 0.0.4).
//
// Counting is a relaxed atomic add: a family hands out a child per label set
// once (under its lock) and the child is then counted without one. At a
// scrape the registry takes a snapshot of every family it holds, in the
// order they were added, and one writer turns them into text.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace silk::shell {

class Counter {
 public:
  void add(std::uint64_t n = 1) { value_.fetch_add(n, std::memory_order_relaxed); }
  std::uint64_t value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> value_{0};
};

// Observations in fixed buckets; each bucket counts the observations at or
// below its bound, not cumulated (the exposition cumulates).
class Histogram {
 public:
  explicit Histogram(std::span<const double> bounds);
  void observe(double value);

  struct Snapshot {
    std::vector<std::uint64_t> cumulative;  // one per bound, then +Inf
    double sum = 0;
    std::uint64_t count = 0;
  };
  Snapshot snapshot() const;
  std::span<const double> bounds() const { return bounds_; }

 private:
  std::vector<double> bounds_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> buckets_;  // bounds_.size() + 1
  std::atomic<double> sum_{0};
};

using LabelValues = std::vector<std::string>;

enum class MetricType { counter, gauge, histogram };

// What a family holds at one moment: the data a collector returns and the
// exposition writes. Every metric, kept here or elsewhere, reaches the text
// as one of these.
struct FamilySnapshot {
  struct Point {
    LabelValues values = {};  // one per label name
    double value = 0;         // counters and gauges
    Histogram::Snapshot histogram = {};
  };
  std::string name = {};
  std::string help = {};
  MetricType type = MetricType::gauge;
  std::vector<std::string> labels = {};
  std::vector<double> bounds = {};  // histograms: the buckets' upper bounds, +Inf left out
  std::vector<Point> points = {};
};

// Children of one metric name, one per label set, created on first use and
// kept (at a stable address) for the life of the family. Asking for a child
// with more or fewer values than the family has labels is a programming
// error: it throws std::logic_error.
template <class Child>
class Family {
 public:
  Family(std::string name, std::string help, std::vector<std::string> labels)
      : name_(std::move(name)), help_(std::move(help)), labels_(std::move(labels)) {}

  template <class... Args>
  Child& with(const LabelValues& values, Args&&... args) {
    check_label_count(values.size());
    std::lock_guard lock(mutex_);
    auto found = children_.find(values);
    if (found == children_.end()) {
      found = children_.emplace(values, std::make_unique<Child>(std::forward<Args>(args)...)).first;
    }
    return *found->second;
  }

  const std::string& name() const { return name_; }
  const std::string& help() const { return help_; }
  const std::vector<std::string>& labels() const { return labels_; }
  // Visits each child with its label values, in label order.
  void each(const std::function<void(const LabelValues&, const Child&)>& visit) const {
    std::lock_guard lock(mutex_);
    for (const auto& [values, child] : children_) visit(values, *child);
  }

 private:
  void check_label_count(std::size_t values) const;

  std::string name_;
  std::string help_;
  std::vector<std::string> labels_;
  mutable std::mutex mutex_;
  std::map<LabelValues, std::unique_ptr<Child>> children_;
};

// Throws std::logic_error naming the family.
[[noreturn]] void wrong_label_count(const std::string& family, std::size_t labels, std::size_t values);

template <class Child>
void Family<Child>::check_label_count(std::size_t values) const {
  if (values != labels_.size()) wrong_label_count(name_, labels_.size(), values);
}

using CounterFamily = Family<Counter>;

// The buckets of a histogram family, shared by its children.
class HistogramFamily : public Family<Histogram> {
 public:
  HistogramFamily(std::string name, std::string help, std::vector<std::string> labels,
                  std::vector<double> bounds)
      : Family(std::move(name), std::move(help), std::move(labels)), bounds_(std::move(bounds)) {}
  Histogram& with(const LabelValues& values) { return Family::with(values, bounds_); }
  const std::vector<double>& bounds() const { return bounds_; }

 private:
  std::vector<double> bounds_;
};

FamilySnapshot snapshot(const CounterFamily& family);
FamilySnapshot snapshot(const HistogramFamily& family);

// One value without labels, read at each scrape: a gauge, or a counter kept
// elsewhere.
struct Sample {
  std::string name;
  std::string help;
  std::string_view type;  // "gauge" or "counter"
  std::function<double()> read;
};

// Families whose values live elsewhere, read at each scrape. A collector
// names the families it may return when it is registered; it adds their
// snapshots to the list it is given (leaving out any it has nothing for).
struct Collector {
  std::vector<std::string> families;
  std::function<void(std::vector<FamilySnapshot>&)> collect;
};

// Every family of the service, each registered once: a name that is not a
// valid metric name (or a label that is not a valid label name), and a name
// already registered, are programming errors that throw std::logic_error.
class MetricRegistry {
 public:
  CounterFamily& counter(std::string name, std::string help, std::vector<std::string> labels);
  HistogramFamily& histogram(std::string name, std::string help, std::vector<std::string> labels,
                             std::vector<double> bounds);
  void sample(Sample sample);
  void collector(Collector collector);

  // The snapshots of everything registered, in the order it was registered.
  std::vector<FamilySnapshot> collect() const;
  // Their exposition.
  std::string exposition() const;

 private:
  void claim(const std::string& name, const std::vector<std::string>& labels);

  mutable std::mutex mutex_;
  std::set<std::string> names_;
  std::vector<std::function<void(std::vector<FamilySnapshot>&)>> collectors_;
  // Families live as long as the registry, at stable addresses.
  std::vector<std::unique_ptr<CounterFamily>> counters_;
  std::vector<std::unique_ptr<HistogramFamily>> histograms_;
};

// The text format: the one writer of every family, and its pieces.
namespace exposition {
std::string escape_help(std::string_view text);         // \ and newline
std::string escape_label_value(std::string_view text);  // \, " and newline
std::string number(double value);                       // shortest form, +Inf, -Inf, NaN
// A family's header and lines; a point whose value count is not the
// family's label count throws std::logic_error.
void family(std::string& out, const FamilySnapshot& family);
std::string text(const std::vector<FamilySnapshot>& families);
bool valid_metric_name(std::string_view name);
bool valid_label_name(std::string_view name);
}  // namespace exposition

}  // namespace silk::shell
