// The service's settings for the load it takes, read once at the start from
// the environment: job slots, the memory budget for request bodies, and the
// read and write time-outs. A value that is not a whole number in range is an error
// whose text names the variable; the caller prints it and exits 1.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <variant>

namespace silk::shell {

struct LoadSettings {
  std::size_t jobs = 0;                // SILKBRIDGE_JOBS; 0: no bound
  std::size_t body_memory_bytes = 0;   // SILKBRIDGE_BODY_MEMORY (MiB); 0: no budget
  std::chrono::seconds read_timeout{}; // SILKBRIDGE_READ_TIMEOUT; 0: none
  std::chrono::seconds idle_timeout{}; // SILKBRIDGE_IDLE_TIMEOUT; 0: none
  std::chrono::seconds write_timeout{}; // SILKBRIDGE_WRITE_TIMEOUT; 0: none
};

inline constexpr std::size_t default_body_memory_mib = 128;
inline constexpr std::chrono::seconds default_read_timeout{60};
inline constexpr std::chrono::seconds default_write_timeout{60};

// The value of an environment variable, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// SILKBRIDGE_JOBS is by default twice `cpus`: a second conversion per CPU
// fills the moments when the first waits (on its files, between its tools),
// and keeps the throughput of unbounded sharing (bench/RESULTS.md, the burst
// rows). Returns the settings, or the text of the first bad value.
std::variant<LoadSettings, std::string> read_load_settings(const EnvironmentLookup& lookup, unsigned cpus);

}  // namespace silk::shell
