// The standard figures of a process, as every Prometheus client exports
// them: CPU time, resident memory, open descriptors, start time, threads.
// Read from /proc at each scrape; a figure that cannot be read is left out.
#pragma once

#include "shell/metrics.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace silk::shell {

struct ProcessFigures {
  std::optional<double> cpu_seconds;
  std::optional<double> resident_bytes;
  std::optional<double> virtual_bytes;
  std::optional<double> open_fds;
  std::optional<double> max_fds;
  std::optional<double> start_time_seconds;  // since the Unix epoch
  std::optional<double> threads;
};

// Parses the text of /proc/<pid>/stat and /proc/stat (for the boot time).
ProcessFigures parse_process_stat(std::string_view stat, std::string_view system_stat,
                                  long ticks_per_second, long page_size);

// This process's figures now.
ProcessFigures read_process_figures();

// This process's figures, read at each scrape.
Collector process_figures_collector();

}  // namespace silk::shell
