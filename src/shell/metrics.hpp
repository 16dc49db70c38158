// Counters and histograms an operator scrapes, and their text in the
// Prometheus exposition format (version 0.0.4).
//
// Counting is a relaxed atomic add: a family hands out a child per label set
// once (under its lock) and the child is then counted without one. The
// registry writes every family it holds, in the order they were added.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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

// Children of one metric name, one per label set, created on first use and
// kept (at a stable address) for the life of the family.
template <class Child>
class Family {
 public:
  Family(std::string name, std::string help, std::vector<std::string> labels)
      : name_(std::move(name)), help_(std::move(help)), labels_(std::move(labels)) {}

  template <class... Args>
  Child& with(const LabelValues& values, Args&&... args) {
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
  std::string name_;
  std::string help_;
  std::vector<std::string> labels_;
  mutable std::mutex mutex_;
  std::map<LabelValues, std::unique_ptr<Child>> children_;
};

// The buckets of a histogram family, shared by its children.
class HistogramFamily : public Family<Histogram> {
 public:
  HistogramFamily(std::string name, std::string help, std::vector<std::string> labels,
                  std::vector<double> bounds)
      : Family(std::move(name), std::move(help), std::move(labels)), bounds_(std::move(bounds)) {}
  Histogram& with(const LabelValues& values) { return Family::with(values, bounds_); }

 private:
  std::vector<double> bounds_;
};

using CounterFamily = Family<Counter>;

// Writes the exposition of one sample each: a gauge or counter without labels.
struct Sample {
  std::string name;
  std::string help;
  std::string_view type;  // "gauge" or "counter"
  std::function<double()> read;
};

class MetricRegistry {
 public:
  CounterFamily& counter(std::string name, std::string help, std::vector<std::string> labels);
  HistogramFamily& histogram(std::string name, std::string help, std::vector<std::string> labels,
                             std::vector<double> bounds);
  // A value read when scraped (gauges, and counters kept elsewhere).
  void sample(Sample sample);
  // Whole families read when scraped, such as the process's figures.
  void collector(std::function<void(std::string&)> write);

  // The exposition of everything registered.
  std::string exposition() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::function<void(std::string&)>> writers_;
  // Families live as long as the registry, at stable addresses.
  std::vector<std::unique_ptr<CounterFamily>> counters_;
  std::vector<std::unique_ptr<HistogramFamily>> histograms_;
};

// The pieces of the text format, for collectors and tests.
namespace exposition {
std::string escape_help(std::string_view text);         // \ and newline
std::string escape_label_value(std::string_view text);  // \, " and newline
std::string number(double value);                       // shortest form, +Inf, -Inf, NaN
void header(std::string& out, std::string_view name, std::string_view help, std::string_view type);
void line(std::string& out, std::string_view name, std::span<const std::string> labels,
          std::span<const std::string> values, double value);
void counter_family(std::string& out, const CounterFamily& family);
void histogram_family(std::string& out, const HistogramFamily& family);
}  // namespace exposition

}  // namespace silk::shell
