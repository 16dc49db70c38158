// The settings for the load the server takes, read once at the start from
// the environment: the memory budget for request bodies, the disk budget for
// the bodies streamed to files, the read, idle and write time-outs, the
// least body rate and the connection cap. How many jobs run at once is the conversion's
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
  std::uint64_t min_body_rate = 0;      // SILKBRIDGE_MIN_BODY_RATE (bytes/s); 0: none
  std::size_t max_connections = 0;      // SILKBRIDGE_MAX_CONNECTIONS, both ports; 0: no cap
  // SILKBRIDGE_UPLOAD_DISK (MiB): what streamed bodies hold on disk at once; 0: no budget
  std::uint64_t upload_disk_bytes = 0;
};

inline constexpr std::size_t default_body_memory_mib = 128;
inline constexpr std::size_t default_upload_disk_mib = 512;
inline constexpr std::chrono::seconds default_read_timeout{60};
inline constexpr std::chrono::seconds default_write_timeout{60};
inline constexpr std::chrono::seconds default_idle_timeout{75};  // as nginx's keepalive_timeout
inline constexpr std::uint64_t default_min_body_rate = 240;      // bytes/s after 5 s, as Kestrel
// Well under the threads a small host or container allows (podman's
// default pids limit is 2048, a small host's pid_max 32768).
inline constexpr std::size_t default_max_connections = 1024;
// Of the cap, the admin port's own share: its probes are answered whatever
// the service port holds.
inline constexpr std::size_t admin_connections = 8;

// How SILKBRIDGE_MAX_CONNECTIONS is shared: the admin port keeps its own
// few, the service port has the rest (at least one); 0: neither is capped.
struct ConnectionCaps {
  std::size_t service = 0;
  std::size_t admin = 0;
};
ConnectionCaps connection_caps(std::size_t max_connections);

// The settings, or the refusal of the first bad value.
std::variant<LoadSettings, std::string> read_load_settings(const support::EnvironmentLookup& lookup);

}  // namespace silk::shell
