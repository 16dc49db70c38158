// Counters and histograms an operator scrapes, and their text in the
// Prometheus exposition format (version 0.0.4).
//
// Counting is a relaxed atomic add: a family hands out a child per label set
// once (under its lock) and the caller keeps it and counts it without one;
// a ChildTable binds the children of the label values known up front. At a
// scrape the registry takes a snapshot of every family it holds, in the
// order they were added, and one writer turns them into text.
#pragma once

#include <algorithm>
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
  bool counted() const { return value() != 0; }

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
  bool counted() const;  // anything observed

 private:
  std::vector<double> bounds_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> buckets_;  // bounds_.size() + 1
  // On a cache line of its own: threads observing at once retry its
  // compare-and-swap, and would otherwise take from each other the line of
  // the bounds they all read.
  alignas(64) std::atomic<double> sum_{0};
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

// Whether a family lists a child in its exposition from the moment it is
// made, or from its first count: children bound up front for label values
// that may never occur add no lines until they do.
enum class Listing { always, once_counted };

// Children of one metric name, one per label set, made on first use and
// kept (at a stable address) for the life of the family, as prometheus-cpp's
// Family<T>::Add hands them out: the caller keeps the child it is given and
// counts it without a lock. Asking for a child with more or fewer values than
// the family has labels is a programming error: it throws std::logic_error.
template <class Child>
class Family {
 public:
  using MakeChild = std::function<std::unique_ptr<Child>()>;

  Family(std::string name, std::string help, std::vector<std::string> labels,
         MakeChild make = [] { return std::make_unique<Child>(); })
      : name_(std::move(name)), help_(std::move(help)), labels_(std::move(labels)), make_(std::move(make)) {}

  // The child of `values`, the same one on every call; asked for once as
  // Listing::always, it is listed from then on.
  Child& with(const LabelValues& values, Listing listing = Listing::always) {
    check_label_count(values.size());
    std::lock_guard lock(mutex_);
    auto found = children_.find(values);
    if (found == children_.end()) found = children_.emplace(values, Entry{make_(), false}).first;
    if (listing == Listing::always) found->second.always_listed = true;
    return *found->second.child;
  }

  const std::string& name() const { return name_; }
  const std::string& help() const { return help_; }
  const std::vector<std::string>& labels() const { return labels_; }
  // Visits each listed child with its label values, in label order.
  void each(const std::function<void(const LabelValues&, const Child&)>& visit) const {
    std::lock_guard lock(mutex_);
    for (const auto& [values, entry] : children_) {
      if (entry.always_listed || entry.child->counted()) visit(values, *entry.child);
    }
  }

 private:
  struct Entry {
    std::unique_ptr<Child> child;
    bool always_listed;
  };
  void check_label_count(std::size_t values) const;

  std::string name_;
  std::string help_;
  std::vector<std::string> labels_;
  MakeChild make_;
  mutable std::mutex mutex_;
  std::map<LabelValues, Entry> children_;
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
      : Family(std::move(name), std::move(help), std::move(labels),
               [bounds] { return std::make_unique<Histogram>(bounds); }),
        bounds_(std::move(bounds)) {}
  const std::vector<double>& bounds() const { return bounds_; }

 private:
  std::vector<double> bounds_;
};

// Throws std::logic_error naming the family and the label.
[[noreturn]] void position_out_of_range(const std::string& family, std::size_t label, std::size_t position);

// A family's children for every combination of the label values known up
// front, bound once when the table is made (each listed from its first
// count) and then found by position, without a lock or a lookup by text.
// This is the one cache of children: an owner that counts on a hot path
// keeps a table (or the children it was handed) rather than a cache of its
// own. `Labels` is the family's count of labels (a table of another count
// throws std::logic_error when it is made), so that a child is asked for
// with one position per label; a position past its label's values throws
// std::logic_error.
template <class Child, std::size_t Labels>
class ChildTable {
 public:
  // `values` holds, for each of the family's labels in order, its known values.
  ChildTable(Family<Child>& family, std::array<std::vector<std::string>, Labels> values);

  // Where `value` is among the known values of label number `label`; their
  // count when it is none of them, as std::find gives the end. (A plain
  // number: an optional returned through memory costs the counting path a
  // stalled load.)
  std::size_t position(std::size_t label, std::string_view value) const;
  // The child whose value of each label is at the given position.
  template <class... Positions>
    requires(sizeof...(Positions) == Labels)
  Child& at(Positions... positions) const {
    std::size_t index = 0;
    std::size_t label = 0;
    ((index = index * counts_[label] + checked(label, static_cast<std::size_t>(positions)), ++label), ...);
    return *children_[index];
  }
  const std::vector<std::string>& values(std::size_t label) const { return values_.at(label); }

 private:
  std::size_t checked(std::size_t label, std::size_t position) const {
    if (position >= counts_[label]) [[unlikely]] position_out_of_range(family_, label, position);
    return position;
  }

  std::string family_;
  std::array<std::vector<std::string>, Labels> values_;
  std::array<std::size_t, Labels> counts_ = {};  // of each label's values
  std::vector<Child*> children_;                 // the last label's positions vary fastest
};

template <class Child, std::size_t Labels>
ChildTable<Child, Labels>::ChildTable(Family<Child>& family, std::array<std::vector<std::string>, Labels> values)
    : family_(family.name()), values_(std::move(values)) {
  if (family.labels().size() != Labels) wrong_label_count(family_, family.labels().size(), Labels);
  std::size_t combinations = 1;
  for (std::size_t label = 0; label < Labels; ++label) {
    counts_[label] = values_[label].size();
    combinations *= counts_[label];
  }
  children_.reserve(combinations);
  LabelValues labels(Labels);
  for (std::size_t i = 0; i < combinations; ++i) {
    std::size_t rest = i;
    for (std::size_t label = Labels; label-- > 0;) {
      labels[label] = values_[label][rest % counts_[label]];
      rest /= counts_[label];
    }
    children_.push_back(&family.with(labels, Listing::once_counted));
  }
}

template <class Child, std::size_t Labels>
std::size_t ChildTable<Child, Labels>::position(std::size_t label, std::string_view value) const {
  const std::vector<std::string>& known = values_[label];
  // A value whose length or first byte differs is passed over without a
  // call to compare the rest: the counting path looks up several labels.
  for (std::size_t i = 0; i < known.size(); ++i) {
    const std::string& candidate = known[i];
    if (candidate.size() == value.size() && (value.empty() || candidate[0] == value[0]) && candidate == value) return i;
  }
  return known.size();
}

// One value without labels, read at each scrape: a gauge, or a counter kept
// elsewhere.
enum class SampleType { gauge, counter };
struct Sample {
  std::string name;
  std::string help;
  SampleType type;
  std::function<double()> read;
};

// The name and label names of a family a collector may return.
struct CollectedFamily {
  std::string name;
  std::vector<std::string> labels = {};
};

// Families whose values live elsewhere, read at each scrape. A collector
// names the families it may return, with their label names, when it is
// registered; it adds their snapshots to the list it is given (leaving out
// any it has nothing for). A snapshot of a family it did not name, or with
// other label names, throws std::logic_error at the scrape.
struct Collector {
  std::vector<CollectedFamily> families;
  std::function<void(std::vector<FamilySnapshot>&)> collect;
};

// Every family of the service, each registered once: a name that is not a
// valid metric name (or a label that is not a valid label name), and a name
// already registered, are programming errors that throw std::logic_error.
// So is a collector's snapshot that is not what it declared.
class MetricRegistry {
 public:
  CounterFamily& counter(std::string name, std::string help, std::vector<std::string> labels);
  HistogramFamily& histogram(std::string name, std::string help, std::vector<std::string> labels,
                             std::vector<double> bounds);
  void sample(Sample sample);
  // A gauge that reads `value`, which outlives the registry.
  void gauge(std::string name, std::string help, const std::atomic<std::int64_t>& value);
  void collector(Collector collector);

  // The text of everything registered, in the order it was registered.
  std::string exposition() const;

 private:
  std::vector<FamilySnapshot> collect() const;
  void claim(const CollectedFamily& family);

  mutable std::mutex mutex_;
  std::set<std::string> names_;
  std::vector<Collector> collectors_;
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
