// What /proc tells about a process that must come back after a burden:
// open descriptors, threads, resident memory, child processes.
#pragma once

#include "testkit/service_process.hpp"

#include <fmt/format.h>

#include <fstream>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace silk::testing {

// Sanitizer builds hold freed memory back on purpose (quarantine), so their
// resident size says nothing about what the service keeps.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool resident_memory_is_telling = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool resident_memory_is_telling = false;
#else
inline constexpr bool resident_memory_is_telling = true;
#endif
#else
inline constexpr bool resident_memory_is_telling = true;
#endif

// The same builds run the service several times slower.
inline constexpr bool sanitized_build = !resident_memory_is_telling;

// One moment's figures.
struct ProcessFigures {
  std::size_t descriptors = 0;
  long threads = 0;
  long rss_kib = 0;
  std::size_t children = 0;
};

// A numeric field of /proc/PID/status ("Threads", "VmRSS"); -1 when absent.
inline long status_field(pid_t pid, std::string_view name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':') {
      return std::stol(line.substr(name.size() + 1));
    }
  }
  return -1;
}

inline ProcessFigures figures_of(pid_t pid) {
  return {open_descriptors(pid), status_field(pid, "Threads"), status_field(pid, "VmRSS"),
          child_processes(pid).size()};
}

inline std::string describe(const ProcessFigures& figures) {
  return fmt::format("{} descriptors, {} threads, {} KiB resident, {} child processes",
                     figures.descriptors, figures.threads, figures.rss_kib, figures.children);
}

// A dead process may linger as a zombie until something reaps it.
inline bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(") ");
  return close != std::string::npos && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

}  // namespace silk::testing
