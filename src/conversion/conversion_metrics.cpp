#include "conversion/conversion_metrics.hpp"

namespace silk::conversion {
namespace {

// Buckets from 5 ms to 5 min: a short voice message to the longest
// recording a tool run is allowed.
const std::vector<double> duration_bounds = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1,
                                             2.5,   5,    10,    30,   60,  120,  300};

constexpr std::array<std::string_view, 3> tool_names = {"decoder", "encoder", "ffmpeg"};
constexpr std::array<std::string_view, 4> type_names = {"pcm", "mp3", "wav", "unknown"};
constexpr std::array<std::string_view, 9> outcome_names = {
    "ok", "bad_request", "bad_base64", "unsupported_type", "write", "decode", "encode", "ffmpeg_in", "ffmpeg_out"};

template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return i;
  }
  return std::nullopt;
}

// The child in `slot`, looked up through `find` on first use.
template <class Child, class Find>
Child& cached(std::atomic<Child*>* slot, Find find) {
  if (slot == nullptr) return find();
  Child* child = slot->load(std::memory_order_acquire);
  if (child == nullptr) {
    child = &find();  // the family returns the same child to every thread
    slot->store(child, std::memory_order_release);
  }
  return *child;
}

std::string_view tool_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace

std::string_view limit_label(std::optional<ToolLimit> limit) {
  if (!limit) return "none";
  switch (*limit) {
    case ToolLimit::time: return "time";
    case ToolLimit::output_size: return "output_size";
    case ToolLimit::memory: return "memory";
  }
  return "none";
}

ConversionMetrics::ConversionMetrics(shell::MetricRegistry& registry, std::vector<std::string> routes)
    : routes_(std::move(routes)),
      conversions_(registry.counter("silkbridge_conversions_total",
                                    "Conversions answered, by route, type word, outcome (ok or the failing "
                                    "step) and the tool limit that stopped the step.",
                                    {"route", "type", "outcome", "limit"})),
      conversion_seconds_(registry.histogram("silkbridge_conversion_duration_seconds",
                                             "Time from a conversion's start to its reply, by route and type.",
                                             {"route", "type"}, duration_bounds)),
      tool_seconds_(registry.histogram("silkbridge_tool_duration_seconds",
                                       "Wall-clock time of one tool run, by tool.", {"tool"}, duration_bounds)),
      known_tools_{},
      audio_bytes_(std::make_unique<shell::Counter[]>(routes_.size())),
      counters_(std::make_unique<std::atomic<shell::Counter*>[]>(routes_.size() * types * outcomes * limits)),
      histograms_(std::make_unique<std::atomic<shell::Histogram*>[]>(routes_.size() * types)) {
  for (std::size_t i = 0; i < tool_names.size(); ++i) {
    known_tools_[i] = &tool_seconds_.with({std::string(tool_names[i])});
  }
  registry.collector({{{"silkbridge_audio_seconds_total", {"route"}}},
                      [this](std::vector<shell::FamilySnapshot>& out) { out.push_back(audio_seconds()); }});
}

shell::FamilySnapshot ConversionMetrics::audio_seconds() const {
  shell::FamilySnapshot family{.name = "silkbridge_audio_seconds_total",
                               .help = "Seconds of audio converted (the intermediate PCM's length), by route.",
                               .type = shell::MetricType::counter,
                               .labels = {"route"}};
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    family.points.push_back({.values = {routes_[i]},
                             .value = static_cast<double>(audio_bytes_[i].value()) /
                                      static_cast<double>(pcm_bytes_per_second)});
  }
  return family;
}

ConversionMetrics::Route ConversionMetrics::route(std::string_view path) const {
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    if (routes_[i] == path) return {routes_[i], i};
  }
  return {path, std::nullopt};
}

void ConversionMetrics::conversion_ended(const Route& route, std::string_view type, std::string_view outcome,
                                         std::optional<ToolLimit> limit, double seconds) {
  conversion_counter(route, type, outcome, limit).add();
  conversion_histogram(route, type).observe(seconds);
}

shell::Counter& ConversionMetrics::conversion_counter(const Route& route, std::string_view type,
                                                      std::string_view outcome, std::optional<ToolLimit> limit) {
  const auto t = index_of(type_names, type);
  const auto o = index_of(outcome_names, outcome);
  const std::size_t l = limit ? static_cast<std::size_t>(*limit) + 1 : 0;
  std::atomic<shell::Counter*>* slot = nullptr;
  if (route.index && t && o) slot = &counters_[((*route.index * types + *t) * outcomes + *o) * limits + l];
  return cached(slot, [&]() -> shell::Counter& {
    return conversions_.with(
        {std::string(route.path), std::string(type), std::string(outcome), std::string(limit_label(limit))});
  });
}

shell::Histogram& ConversionMetrics::conversion_histogram(const Route& route, std::string_view type) {
  const auto t = index_of(type_names, type);
  std::atomic<shell::Histogram*>* slot = (route.index && t) ? &histograms_[*route.index * types + *t] : nullptr;
  return cached(slot, [&]() -> shell::Histogram& {
    return conversion_seconds_.with({std::string(route.path), std::string(type)});
  });
}

void ConversionMetrics::tool_ran(const ToolCall& call, double seconds) {
  const std::string_view name = tool_name(call.path);
  shell::Histogram* histogram = nullptr;
  for (std::size_t i = 0; i < tool_names.size(); ++i) {
    if (name == tool_names[i]) histogram = known_tools_[i];
  }
  if (histogram == nullptr) histogram = &tool_seconds_.with({std::string(name)});
  histogram->observe(seconds);
}

void ConversionMetrics::audio_converted(const Route& route, std::uint64_t pcm_bytes) {
  if (route.index) audio_bytes_[*route.index].add(pcm_bytes);
}

std::uint64_t ConversionMetrics::audio_bytes(std::string_view path) const {
  const Route counted = route(path);
  return counted.index ? audio_bytes_[*counted.index].value() : 0;
}

}  // namespace silk::conversion
