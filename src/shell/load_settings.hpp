// The settings for the load the server takes, read once at the start from
// the environment: the memory budget for request bodies, the disk budget for
// the bodies streamed to files, and the read, idle
// and write time-outs. How many jobs run at once is the conversion's
// setting (conversion/job_slots.hpp).
#pragma once

#include "support/environment_settings.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace silk::shell {

struct LoadSettings {
  std::size_t body_memory_bytes = 0;   // SILKBRIDGE_BODY_MEMORY (MiB); 0: no budget
  std::chrono::seconds read_timeout{}; // SILKBRIDGE_READ_TIMEOUT; 0: none
  std::chrono::seconds idle_timeout{}; // SILKBRIDGE_IDLE_TIMEOUT; 0: none
  std::chrono::seconds write_timeout{}; // SILKBRIDGE_WRITE_TIMEOUT; 0: none
  // SILKBRIDGE_UPLOAD_DISK (MiB): what streamed bodies hold on disk at once; 0: no budget
  std::uint64_t upload_disk_bytes = 0;
};

inline constexpr std::size_t default_body_memory_mib = 128;
inline constexpr std::size_t default_upload_disk_mib = 512;
inline constexpr std::chrono::seconds default_read_timeout{60};
inline constexpr std::chrono::seconds default_write_timeout{60};

// The settings, or the refusal of the first bad value.
std::variant<LoadSettings, std::string> read_load_settings(const support::EnvironmentLookup& lookup);

}  // namespace silk::shell
