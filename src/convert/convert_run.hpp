// One run of silkbridge-convert, once its command line is read: the inputs
// walked and planned, converted on `jobs` threads with the service's tool
// runner, the progress reported, and a stop signal turned into a clean end.
// Returns the exit status: 0 when nothing failed, 1 otherwise, 128 + the
// signal's number when a signal stopped it.
#pragma once

#include "conversion/tool_runner.hpp"
#include "convert/convert_options.hpp"
#include "convert/progress_report.hpp"
#include "support/signal_watch.hpp"

#include <filesystem>

namespace silk::convert {

struct RunSetting {
  conversion::ToolRunner& tools;       // runs "./decoder" and the like from the tools' folder
  std::filesystem::path work_parent;   // where the run's folder for intermediate files is made
  ReportStyle style;
};

// Ctrl+C, SIGTERM and SIGHUP: what main blocks first thing, and what a run
// then waits on.
const support::StopSignals& run_stop_signals();

int run_conversions(const ConvertOptions& options, const RunSetting& setting);

}  // namespace silk::convert
