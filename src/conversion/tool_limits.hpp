// What one tool run may cost, and whether it runs confined: read once from
// the service's environment at start. Each field's initializer is its
// default; 0 turns a limit off.
#pragma once

#include "support/environment_settings.hpp"
#include "support/process.hpp"

#include <chrono>
#include <cstdint>
#include <optional>

namespace silk::conversion {

struct ToolLimits {
  std::uint64_t max_audio_seconds = 3600;  // SILKBRIDGE_MAX_AUDIO_SECONDS: the audio a tool may write
  std::uint64_t timeout_seconds = 300;     // SILKBRIDGE_TOOL_TIMEOUT: wall clock per run
  std::uint64_t memory_mib = 1024;         // SILKBRIDGE_TOOL_MEMORY: data memory per run
  bool confine = true;                     // SILKBRIDGE_CONFINE_TOOLS=0: tools run unconfined

  // The largest file a tool may write: the audio's PCM (24 kHz mono 16-bit)
  // with room for a header and a margin. 0: no limit.
  std::uint64_t output_bytes() const;
  support::ProcessLimits process_limits() const;
  std::optional<std::chrono::seconds> timeout() const;
};

// Descriptors a converter needs: its standard streams, input, output, and
// what its libraries open.
inline constexpr std::uint64_t tool_open_files = 64;
inline constexpr std::uint64_t pcm_bytes_per_second = 48'000;
inline constexpr std::uint64_t output_margin_bytes = 1 << 20;

support::SettingRead<ToolLimits> read_tool_limits(const support::EnvironmentLookup& lookup);

}  // namespace silk::conversion
