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

#include "conversion/conversion_routes.hpp"
#include "conversion/tool_runner.hpp"
#include "shell/metrics.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace silk::conversion {

// Every value of the limit label, "none" first.
inline constexpr std::array<std::optional<ToolLimit>, 4> counted_limits = {
    std::nullopt, ToolLimit::time, ToolLimit::output_size, ToolLimit::memory};

// "none", "time", "output_size" or "memory".
std::string_view limit_label(std::optional<ToolLimit> limit);

class ConversionMetrics {
 public:
  // Counts the routes of `facts` by their types and the outcomes of `facts`,
  // each route with its line of audio seconds from the start, and the runs
  // of its tools.
  ConversionMetrics(shell::MetricRegistry& registry, const RouteFacts& facts);

  // A route's path with its place among the counted routes (none for
  // another path), found once by whoever counts for the route.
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

 private:
  struct Tool {
    std::string name;
    shell::Histogram* durations;
  };

  shell::FamilySnapshot audio_seconds() const;

  shell::CounterFamily& conversions_;
  shell::HistogramFamily& conversion_seconds_;
  shell::HistogramFamily& tool_seconds_;
  // The children of every route, type, outcome and limit the plans name,
  // bound up front and listed once counted; any other label set is counted
  // through its family.
  shell::ChildTable<shell::Counter, 4> conversion_children_;
  shell::ChildTable<shell::Histogram, 2> duration_children_;
  std::vector<std::string> routes_;
  std::size_t type_count_;
  std::size_t outcome_count_;
  std::unique_ptr<shell::Counter[]> audio_bytes_;  // by route
  std::vector<Tool> tools_;
};

}  // namespace silk::conversion
