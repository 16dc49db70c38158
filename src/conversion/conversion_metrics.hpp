// What the conversions count for the operator: each conversion by route,
// type and outcome, how long it took, how long each tool run took, and how
// many seconds of audio went through.
//
// The pipelines themselves know nothing of it: a conversion's outcome and
// the limit that stopped it are the labels its plan gives the failing step,
// told to a ConversionObserver where the failure happens; the tool runs are
// timed by a decorator around the real tool runner
// (metered_tool_runner.hpp); the audio's length is the one the job measured
// for the reply's duration header.
#pragma once

#include "conversion/tool_runner.hpp"
#include "shell/metrics.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace silk::conversion {

// "none", "time", "output_size" or "memory".
std::string_view limit_label(std::optional<ToolLimit> limit);

class ConversionMetrics {
 public:
  // `routes` are the conversion routes ("/silkto", ...), each with its line
  // of audio seconds from the start.
  ConversionMetrics(shell::MetricRegistry& registry, std::vector<std::string> routes);

  // A route's path with its place among the routes given at construction
  // (none for another path), found once by whoever counts for the route.
  struct Route {
    std::string_view path;
    std::optional<std::size_t> index;
  };
  Route route(std::string_view path) const;

  // A conversion ended with `outcome` ("ok" or the failing step's label),
  // stopped by `limit` when a tool limit ended its failing step.
  void conversion_ended(const Route& route, std::string_view type, std::string_view outcome,
                        std::optional<ToolLimit> limit, double seconds);
  void conversion_ended(std::string_view path, std::string_view type, std::string_view outcome,
                        std::optional<ToolLimit> limit, double seconds) {
    conversion_ended(route(path), type, outcome, limit, seconds);
  }
  // A tool run ended.
  void tool_ran(const ToolCall& call, double seconds);
  // The codec of a conversion on `route` succeeded with `pcm_bytes` of PCM
  // (the decoder's output, the encoder's input): the conversion's audio.
  void audio_converted(const Route& route, std::uint64_t pcm_bytes);
  void audio_converted(std::string_view path, std::uint64_t pcm_bytes) { audio_converted(route(path), pcm_bytes); }

  std::uint64_t audio_bytes(std::string_view path) const;

 private:
  // The children of the usual label sets, looked up once and then read
  // without a lock; any other set goes through its family.
  shell::Counter& conversion_counter(const Route& route, std::string_view type, std::string_view outcome,
                                     std::optional<ToolLimit> limit);
  shell::Histogram& conversion_histogram(const Route& route, std::string_view type);
  shell::FamilySnapshot audio_seconds() const;

  std::vector<std::string> routes_;
  shell::CounterFamily& conversions_;
  shell::HistogramFamily& conversion_seconds_;
  shell::HistogramFamily& tool_seconds_;
  std::array<shell::Histogram*, 3> known_tools_;  // decoder, encoder, ffmpeg
  std::unique_ptr<shell::Counter[]> audio_bytes_;  // by route
  static constexpr std::size_t types = 4, outcomes = 9, limits = 4;
  std::unique_ptr<std::atomic<shell::Counter*>[]> counters_;      // by route, type, outcome, limit
  std::unique_ptr<std::atomic<shell::Histogram*>[]> histograms_;  // by route, type
};

}  // namespace silk::conversion
