// What the conversions count for the operator: each conversion by route,
// type and outcome, how long it took, how long each tool run took, and how
// many seconds of audio went through.
//
// The pipelines themselves know nothing of it: a conversion's outcome is read
// from its first reply text (a message names its failing step; anything else
// is the converted file), the tool runs are timed by a decorator around
// the real tool runner (metered_tool_runner.hpp), and the audio's length is
// the one the job measured for the reply's duration header.
#pragma once

#include "conversion/tool_runner.hpp"
#include "shell/metrics.hpp"

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

namespace silk::conversion {

// "ok", "bad_request", "bad_base64", "unsupported_type", "write", "decode",
// "encode", "ffmpeg_in" or "ffmpeg_out", from the first reply text of a
// conversion on `route` ("/silkto" or "/tosilk").
std::string_view conversion_outcome(std::string_view route, std::string_view first_reply);
// "none", "time", "output_size" or "memory".
std::string_view limit_label(std::optional<ToolLimit> limit);

class ConversionMetrics {
 public:
  explicit ConversionMetrics(shell::MetricRegistry& registry);

  // A conversion begins on this thread: forgets the limit of earlier tool runs.
  void conversion_started();
  // A conversion ended with `outcome`; the limit of the last tool run on this
  // thread since conversion_started() goes with it.
  void conversion_ended(std::string_view route, std::string_view type, std::string_view outcome,
                        double seconds);
  // A tool run ended.
  void tool_ran(const ToolCall& call, const ToolOutcome& outcome, double seconds);
  // The codec of a conversion on `route` succeeded with `pcm_bytes` of PCM
  // (the decoder's output, the encoder's input): the conversion's audio.
  void audio_converted(std::string_view route, std::uint64_t pcm_bytes);

  std::uint64_t audio_bytes(std::string_view route) const;

 private:
  shell::CounterFamily& conversions_;
  shell::HistogramFamily& conversion_seconds_;
  shell::HistogramFamily& tool_seconds_;
  // The children of the usual label sets, looked up once and then read
  // without a lock; any other set goes through its family.
  shell::Counter& conversion_counter(std::string_view route, std::string_view type, std::string_view outcome,
                                     std::string_view limit);
  shell::Histogram& conversion_histogram(std::string_view route, std::string_view type);

  std::array<shell::Histogram*, 3> known_tools_;  // decoder, encoder, ffmpeg
  std::array<shell::Counter, 2> audio_bytes_;     // /silkto, /tosilk
  static constexpr std::size_t routes = 2, types = 4, outcomes = 9, limits = 4;
  std::array<std::atomic<shell::Counter*>, routes * types * outcomes * limits> counters_{};
  std::array<std::atomic<shell::Histogram*>, routes * types> histograms_{};
};

}  // namespace silk::conversion
