#include "conversion/conversion_metrics.hpp"

#include <algorithm>

namespace silk::conversion {
namespace {

// Buckets from 5 ms to 5 min: a short voice message to the longest
// recording a tool run is allowed.
const std::vector<double> duration_bounds = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1,
                                             2.5,   5,    10,    30,   60,  120,  300};

std::optional<std::size_t> position(const std::vector<std::string>& names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return std::nullopt;
}

std::size_t limit_position(std::optional<ToolLimit> limit) {
  return static_cast<std::size_t>(std::find(counted_limits.begin(), counted_limits.end(), limit) -
                                  counted_limits.begin());
}

// The child of one label set, bound through its family the first time it
// counts: a series is shown once it has counted something, and then counted
// without a lock.
template <class Child>
class FirstUseChild {
 public:
  template <class Family, class Values>
  Child& get(Family& family, const Values& values) {
    Child* child = child_.load(std::memory_order_acquire);
    if (child == nullptr) [[unlikely]] {
      child = &family.with(values());  // the family returns the same child to every thread
      child_.store(child, std::memory_order_release);
    }
    return *child;
  }

 private:
  std::atomic<Child*> child_{nullptr};
};

std::string_view tool_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return path.substr(slash == std::string_view::npos ? 0 : slash + 1);
}

}  // namespace

// A counted route's children: its conversions by type, outcome and limit,
// their durations by type, and its audio.
struct ConversionMetrics::RouteChildren {
  RouteChildren(const CountedRoute& route, std::size_t outcomes)
      : path(route.path),
        types(route.types),
        conversions(types.size() * outcomes * counted_limits.size()),
        durations(types.size()) {}

  std::string path;
  std::vector<std::string> types;
  std::vector<FirstUseChild<shell::Counter>> conversions;  // by type, outcome, limit
  std::vector<FirstUseChild<shell::Histogram>> durations;  // by type
  shell::Counter audio_bytes;
};

std::string_view limit_label(std::optional<ToolLimit> limit) {
  if (!limit) return "none";
  switch (*limit) {
    case ToolLimit::time: return "time";
    case ToolLimit::output_size: return "output_size";
    case ToolLimit::memory: return "memory";
  }
  return "none";
}

ConversionMetrics::ConversionMetrics(shell::MetricRegistry& registry, const RouteFacts& facts)
    : conversions_(registry.counter("silkbridge_conversions_total",
                                    "Conversions answered, by route, type word, outcome (ok or the failing "
                                    "step) and the tool limit that stopped the step.",
                                    {"route", "type", "outcome", "limit"})),
      conversion_seconds_(registry.histogram("silkbridge_conversion_duration_seconds",
                                             "Time from a conversion's start to its reply, by route and type.",
                                             {"route", "type"}, duration_bounds)),
      tool_seconds_(registry.histogram("silkbridge_tool_duration_seconds",
                                       "Wall-clock time of one tool run, by tool.", {"tool"}, duration_bounds)),
      outcomes_(facts.outcomes) {
  for (const CountedRoute& route : facts.counted_routes) {
    routes_.push_back(std::make_unique<RouteChildren>(route, outcomes_.size()));
  }
  for (const std::string& path : facts.tool_paths) {
    std::string name(tool_name(path));
    shell::Histogram& durations = tool_seconds_.with({name});
    tools_.push_back({std::move(name), &durations});
  }
  registry.collector({{"silkbridge_audio_seconds_total"},
                      [this](std::vector<shell::FamilySnapshot>& out) { out.push_back(audio_seconds()); }});
}

ConversionMetrics::~ConversionMetrics() = default;

shell::FamilySnapshot ConversionMetrics::audio_seconds() const {
  shell::FamilySnapshot family{.name = "silkbridge_audio_seconds_total",
                               .help = "Seconds of audio converted (the intermediate PCM's length), by route.",
                               .type = shell::MetricType::counter,
                               .labels = {"route"}};
  for (const std::unique_ptr<RouteChildren>& route : routes_) {
    family.points.push_back({.values = {route->path},
                             .value = static_cast<double>(route->audio_bytes.value()) /
                                      static_cast<double>(pcm_bytes_per_second)});
  }
  return family;
}

ConversionMetrics::Route ConversionMetrics::route(std::string_view path) const {
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    if (routes_[i]->path == path) return {routes_[i]->path, i};
  }
  return {path, std::nullopt};
}

void ConversionMetrics::conversion_ended(const Route& route, std::string_view type, std::string_view outcome,
                                         std::optional<ToolLimit> limit, double seconds) {
  const auto conversion_labels = [&] {
    return shell::LabelValues{std::string(route.path), std::string(type), std::string(outcome),
                              std::string(limit_label(limit))};
  };
  const auto duration_labels = [&] { return shell::LabelValues{std::string(route.path), std::string(type)}; };
  RouteChildren* children = route.index ? routes_[*route.index].get() : nullptr;
  const std::optional<std::size_t> t = children != nullptr ? position(children->types, type) : std::nullopt;
  const std::optional<std::size_t> o = position(outcomes_, outcome);
  if (!t || !o) {  // a label set no route's plans name
    conversions_.with(conversion_labels()).add();
    conversion_seconds_.with(duration_labels()).observe(seconds);
    return;
  }
  const std::size_t at = (*t * outcomes_.size() + *o) * counted_limits.size() + limit_position(limit);
  children->conversions[at].get(conversions_, conversion_labels).add();
  children->durations[*t].get(conversion_seconds_, duration_labels).observe(seconds);
}

void ConversionMetrics::tool_ran(const ToolCall& call, double seconds) {
  const std::string_view name = tool_name(call.path);
  const auto known = std::find_if(tools_.begin(), tools_.end(), [name](const Tool& tool) { return tool.name == name; });
  shell::Histogram& durations = known != tools_.end() ? *known->durations : tool_seconds_.with({std::string(name)});
  durations.observe(seconds);
}

void ConversionMetrics::audio_converted(const Route& route, std::uint64_t pcm_bytes) {
  if (route.index) routes_[*route.index]->audio_bytes.add(pcm_bytes);
}

std::uint64_t ConversionMetrics::audio_bytes(std::string_view path) const {
  const Route counted = route(path);
  return counted.index ? routes_[*counted.index]->audio_bytes.value() : 0;
}

}  // namespace silk::conversion
