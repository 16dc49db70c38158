/*
 * Counts conversions, their durations, tool runs and converted audio in a metric registry. The
 * constructor turns the plans' facts into tables of ready-made children, and later calls find a
 * child by its position in those tables. A label set outside the tables is still counted, through
 * its family by label text. Audio is kept as raw byte counts per route and becomes seconds only
 * when the registry collects.
 */
#include "conversion/conversion_metrics.hpp"

#include <algorithm>

namespace silk::conversion {
namespace {

// Buckets from 5 ms to 5 min: a short voice message to the longest
// recording a tool run is allowed.
const std::vector<double> duration_bounds = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1,
                                             2.5,   5,    10,    30,   60,  120,  300};

// The label values of the routes' conversions, in the families' label order.
struct KnownValues {
  std::vector<std::string> routes;
  std::vector<std::string> types;  // of every route
  std::vector<std::string> outcomes;
  std::vector<std::string> limits;
};

// Flattens the facts into one value list per label. A type shared by routes is kept once, since a
// value's position in its list is its table index: two routes that both list "unknown" give a
// single entry.
KnownValues known_values(const RouteFacts& facts) {
  KnownValues known{.routes = {}, .types = {}, .outcomes = facts.outcomes, .limits = {}};
  for (const CountedRoute& route : facts.counted_routes) {
    known.routes.push_back(route.path);
    for (const std::string& type : route.types) {
      if (std::find(known.types.begin(), known.types.end(), type) == known.types.end()) known.types.push_back(type);
    }
  }
  // Filled in the order of counted_limits, which is what lets limit_position serve as the index of
  // this label.
  for (const std::optional<ToolLimit> limit : counted_limits) known.limits.emplace_back(limit_label(limit));
  return known;
}

// The place of `limit` in counted_limits: no limit gives 0, ToolLimit::memory gives 3. A limit
// missing from that array would give 4, one past the table, so a new enumerator has to be added
// there too.
std::size_t limit_position(std::optional<ToolLimit> limit) {
  return static_cast<std::size_t>(std::find(counted_limits.begin(), counted_limits.end(), limit) -
                                  counted_limits.begin());
}

// The part after the last slash: "/opt/bin/tool" gives "tool", and a path without a slash is
// returned whole. The result views `path`.
std::string_view tool_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return path.substr(slash == std::string_view::npos ? 0 : slash + 1);
}

// Positions in the label order that conversions_ is registered with; reordering those labels means
// reordering these.
enum Label : std::size_t { route_label, type_label, outcome_label };

}  // namespace

std::string_view limit_label(std::optional<ToolLimit> limit) {
  if (!limit) return "none";
  switch (*limit) {
    case ToolLimit::time: return "time";
    case ToolLimit::output_size: return "output_size";
    case ToolLimit::memory: return "memory";
  }
  // Reached only by a value outside the enumerators; the switch has no default.
  return "none";
}

// Members initialize in declaration order, and this list depends on it: the families come before
// the tables built on them, duration_children_ and the counts read conversion_children_, and
// audio_bytes_ is sized from routes_.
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
      conversion_children_(conversions_, [&] {
        KnownValues known = known_values(facts);
        return std::array{known.routes, known.types, known.outcomes, known.limits};
      }()),
      duration_children_(conversion_seconds_, {conversion_children_.values(route_label),
                                               conversion_children_.values(type_label)}),
      routes_(conversion_children_.values(route_label)),
      type_count_(conversion_children_.values(type_label).size()),
      outcome_count_(conversion_children_.values(outcome_label).size()),
      audio_bytes_(std::make_unique<shell::Counter[]>(routes_.size())) {
  for (const std::string& path : facts.tool_paths) {
    std::string name(tool_name(path));
    shell::Histogram& durations = tool_seconds_.with({name});
    tools_.push_back({std::move(name), &durations});
  }
  // The callback holds `this`, so the object must stay at its address for as long as the registry
  // can collect.
  registry.collector({{{"silkbridge_audio_seconds_total", {"route"}}},
                      [this](std::vector<shell::FamilySnapshot>& out) { out.push_back(audio_seconds()); }});
}

shell::FamilySnapshot ConversionMetrics::audio_seconds() const {
  shell::FamilySnapshot family{.name = "silkbridge_audio_seconds_total",
                               .help = "Seconds of audio converted (the intermediate PCM's length), by route.",
                               .type = shell::MetricType::counter,
                               .labels = {"route"}};
  // Every counted route gets a point, also at zero. Dividing the byte total here, not per
  // conversion, keeps rounding from adding up: a total of twice pcm_bytes_per_second reads as 2.
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    family.points.push_back({.values = {routes_[i]},
                             .value = static_cast<double>(audio_bytes_[i].value()) /
                                      static_cast<double>(pcm_bytes_per_second)});
  }
  return family;
}

// For a counted path the result views the string in routes_ and lives as long as this object. For
// another path it views the caller's text, which must then outlive the Route.
ConversionMetrics::Route ConversionMetrics::route(std::string_view path) const {
  const std::size_t index = conversion_children_.position(route_label, path);
  if (index == routes_.size()) return {path, std::nullopt};
  return {routes_[index], index};
}

// Looks up type and outcome by position, where a position equal to the list's size means the value
// is not listed. One unlisted label sends both the count and the duration through the families, so
// the two stay in step.
void ConversionMetrics::conversion_ended(const Route& route, std::string_view type, std::string_view outcome,
                                         std::optional<ToolLimit> limit, double seconds) {
  const std::size_t t = conversion_children_.position(type_label, type);
  const std::size_t o = conversion_children_.position(outcome_label, outcome);
  if (!route.index || t == type_count_ || o == outcome_count_) [[unlikely]] {  // a label set no route's plans name
    conversions_.with({std::string(route.path), std::string(type), std::string(outcome),
                       std::string(limit_label(limit))})
        .add();
    conversion_seconds_.with({std::string(route.path), std::string(type)}).observe(seconds);
    return;
  }
  conversion_children_.at(*route.index, t, o, limit_position(limit)).add();
  duration_children_.at(*route.index, t).observe(seconds);
}

// Matches on the file name alone, so the same tool under another directory shares its histogram. A
// tool not bound at construction is looked up in the family on each run.
void ConversionMetrics::tool_ran(const ToolCall& call, double seconds) {
  const std::string_view name = tool_name(call.path);
  const auto known = std::find_if(tools_.begin(), tools_.end(), [name](const Tool& tool) { return tool.name == name; });
  shell::Histogram& durations = known != tools_.end() ? *known->durations : tool_seconds_.with({std::string(name)});
  durations.observe(seconds);
}

// Audio of a path that is not counted is dropped, as there is no counter to hold it.
void ConversionMetrics::audio_converted(const Route& route, std::uint64_t pcm_bytes) {
  if (route.index) audio_bytes_[*route.index].add(pcm_bytes);
}

}  // namespace silk::conversion
