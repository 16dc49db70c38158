#include "conversion/conversion_metrics.hpp"

#include "conversion/reply_texts.hpp"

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
constexpr std::array<std::string_view, 4> limit_names = {"none", "time", "output_size", "memory"};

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
constexpr std::array<std::string_view, 2> audio_routes = {"/silkto", "/tosilk"};

// The limit that stopped the last tool run of the conversion on this thread
// (the conversion runs its tools on the thread that serves its request).
thread_local std::optional<ToolLimit> last_limit;

std::string_view tool_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace

std::string_view conversion_outcome(std::string_view route, std::string_view first_reply) {
  namespace text = reply_text;
  if (first_reply == text::bad_request) return "bad_request";
  if (first_reply == text::bad_base64) return "bad_base64";
  if (first_reply == text::unsupported_type) return "unsupported_type";
  if (first_reply == text::write_failed) return "write";
  if (route == "/silkto") {
    if (first_reply == text::silk_to_pcm_failed) return "decode";
    if (first_reply == text::pcm_to_mp3_failed || first_reply == text::pcm_to_wav_failed) return "ffmpeg_out";
  } else {
    if (first_reply == text::mp3_to_pcm_failed || first_reply == text::wav_to_pcm_failed) return "ffmpeg_in";
    if (first_reply == text::pcm_to_silk_failed) return "encode";
  }
  return "ok";
}

std::string_view limit_label(std::optional<ToolLimit> limit) {
  if (!limit) return "none";
  switch (*limit) {
    case ToolLimit::time: return "time";
    case ToolLimit::output_size: return "output_size";
    case ToolLimit::memory: return "memory";
  }
  return "none";
}

ConversionMetrics::ConversionMetrics(shell::MetricRegistry& registry)
    : conversions_(registry.counter("silkbridge_conversions_total",
                                    "Conversions answered, by route, type word, outcome (ok or the failing "
                                    "step) and the tool limit that stopped the step.",
                                    {"route", "type", "outcome", "limit"})),
      conversion_seconds_(registry.histogram("silkbridge_conversion_duration_seconds",
                                             "Time from a conversion's start to its reply, by route and type.",
                                             {"route", "type"}, duration_bounds)),
      tool_seconds_(registry.histogram("silkbridge_tool_duration_seconds",
                                       "Wall-clock time of one tool run, by tool.", {"tool"}, duration_bounds)),
      known_tools_{} {
  for (std::size_t i = 0; i < tool_names.size(); ++i) {
    known_tools_[i] = &tool_seconds_.with({std::string(tool_names[i])});
  }
  registry.collector([this](std::string& out) {
    static const std::array<std::string, 1> labels = {"route"};
    shell::exposition::header(out, "silkbridge_audio_seconds_total",
                              "Seconds of audio converted (the intermediate PCM's length), by route.", "counter");
    for (std::size_t i = 0; i < audio_routes.size(); ++i) {
      const std::array<std::string, 1> values = {std::string(audio_routes[i])};
      shell::exposition::line(out, "silkbridge_audio_seconds_total", labels, values,
                              static_cast<double>(audio_bytes_[i].value()) / static_cast<double>(pcm_bytes_per_second));
    }
  });
}

void ConversionMetrics::conversion_started() { last_limit.reset(); }

void ConversionMetrics::conversion_ended(std::string_view route, std::string_view type,
                                         std::string_view outcome, double seconds) {
  const std::string_view limit = outcome == "ok" ? "none" : limit_label(last_limit);
  conversion_counter(route, type, outcome, limit).add();
  conversion_histogram(route, type).observe(seconds);
}

shell::Counter& ConversionMetrics::conversion_counter(std::string_view route, std::string_view type,
                                                      std::string_view outcome, std::string_view limit) {
  const auto r = index_of(audio_routes, route);
  const auto t = index_of(type_names, type);
  const auto o = index_of(outcome_names, outcome);
  const auto l = index_of(limit_names, limit);
  std::atomic<shell::Counter*>* slot = nullptr;
  if (r && t && o && l) slot = &counters_[((*r * types + *t) * outcomes + *o) * limits + *l];
  return cached(slot, [&]() -> shell::Counter& {
    return conversions_.with({std::string(route), std::string(type), std::string(outcome), std::string(limit)});
  });
}

shell::Histogram& ConversionMetrics::conversion_histogram(std::string_view route, std::string_view type) {
  const auto r = index_of(audio_routes, route);
  const auto t = index_of(type_names, type);
  std::atomic<shell::Histogram*>* slot = (r && t) ? &histograms_[*r * types + *t] : nullptr;
  return cached(slot, [&]() -> shell::Histogram& {
    return conversion_seconds_.with({std::string(route), std::string(type)});
  });
}

void ConversionMetrics::tool_ran(const ToolCall& call, const ToolOutcome& outcome, double seconds) {
  last_limit = outcome.limit;
  const std::string_view name = tool_name(call.path);
  shell::Histogram* histogram = nullptr;
  for (std::size_t i = 0; i < tool_names.size(); ++i) {
    if (name == tool_names[i]) histogram = known_tools_[i];
  }
  if (histogram == nullptr) histogram = &tool_seconds_.with({std::string(name)});
  histogram->observe(seconds);
}

void ConversionMetrics::audio_converted(std::string_view route, std::uint64_t pcm_bytes) {
  if (const auto r = index_of(audio_routes, route)) audio_bytes_[*r].add(pcm_bytes);
}

std::uint64_t ConversionMetrics::audio_bytes(std::string_view route) const {
  return route == audio_routes[0] ? audio_bytes_[0].value() : audio_bytes_[1].value();
}

}  // namespace silk::conversion
