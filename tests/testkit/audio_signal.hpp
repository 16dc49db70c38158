// Raw PCM as the codec tools write it (s16le mono 24000 Hz) and how alike two
// such signals sound: normalized cross-correlation at the best alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace silk::testing {

inline constexpr int pcm_rate = 24000;
using Pcm = std::vector<std::int16_t>;

// Samples of s16le bytes; a trailing odd byte is ignored.
Pcm pcm_from_bytes(std::string_view bytes);

inline double seconds_of(const Pcm& pcm) { return static_cast<double>(pcm.size()) / pcm_rate; }
inline double seconds_of(std::size_t samples) { return static_cast<double>(samples) / pcm_rate; }

struct Alignment {
  double correlation = 0.0;  // in [-1, 1]; 0 when either signal is silent
  long lag = 0;              // `later[i + lag]` lines up with `earlier[i]`
};

// The lag in [-max_lag, max_lag] where `later` best matches `earlier`, with
// the correlation over the samples both share at that lag (lags sharing less
// than half the shorter clip are not considered).
Alignment best_alignment(const Pcm& earlier, const Pcm& later, long max_lag);

}  // namespace silk::testing
