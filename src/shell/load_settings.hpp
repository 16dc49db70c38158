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

namespace silk::shell {

// Each field's initializer is its default; 0 turns a bound off.
struct LoadSettings {
  std::uint64_t body_memory_bytes = 128 << 20;  // SILKBRIDGE_BODY_MEMORY (MiB)
  std::chrono::seconds read_timeout{60};        // SILKBRIDGE_READ_TIMEOUT
  std::chrono::seconds idle_timeout{75};        // SILKBRIDGE_IDLE_TIMEOUT, as nginx's keepalive_timeout
  std::chrono::seconds write_timeout{60};       // SILKBRIDGE_WRITE_TIMEOUT
  std::uint64_t min_body_rate = 240;            // SILKBRIDGE_MIN_BODY_RATE (bytes/s after 5 s), as Kestrel
  // SILKBRIDGE_MAX_CONNECTIONS, both ports: well under the threads a small
  // host or container allows (podman's default pids limit is 2048, a small
  // host's pid_max 32768).
  std::uint64_t max_connections = 1024;
  // SILKBRIDGE_UPLOAD_DISK (MiB): what streamed bodies hold on disk at once
  std::uint64_t upload_disk_bytes = std::uint64_t{512} << 20;
};

// Of the cap, the admin port's own share: its probes are answered whatever
// the service port holds.
inline constexpr std::size_t admin_connections = 8;

// How SILKBRIDGE_MAX_CONNECTIONS is shared: the admin port keeps its own
// few, the service port has the rest (at least one); 0: neither is capped.
struct ConnectionCaps {
  std::size_t service = 0;
  std::size_t admin = 0;
};
ConnectionCaps connection_caps(std::uint64_t max_connections);

support::SettingRead<LoadSettings> read_load_settings(const support::EnvironmentLookup& lookup);

}  // namespace silk::shell
