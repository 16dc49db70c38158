/*
 * Takes one run from parsed options to an exit status. Inputs are walked and planned up front;
 * files the plan does not mark for conversion are reported at once, and the rest go to the worker
 * threads. The workers share the progress report, the running tools and the `stopping` flag.
 * Declaration order matters: destruction in reverse takes the signal watcher down before the state
 * its action uses, and removes the work folder last.
 */
#include "convert/convert_run.hpp"

#include "conversion/running_tools.hpp"
#include "convert/conversion_plan.hpp"
#include "convert/file_converter.hpp"
#include "convert/input_walk.hpp"
#include "convert/parallel_runner.hpp"

#include <fmt/format.h>

#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace silk::convert {
namespace {

namespace fs = std::filesystem;

// A folder of the run's own for intermediate files, removed with everything
// in it when the run ends.
class WorkFolder {
 public:
  explicit WorkFolder(const fs::path& parent) {
    std::string pattern = (parent / "silkbridge-convert.XXXXXX").string();
    // mkdtemp fills in the X's in place, so the name is kept only once the folder exists; an empty
    // path_ marks failure.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  ~WorkFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

fs::path absolute_normal(const fs::path& path) {
  std::error_code error;
  return fs::absolute(path, error).lexically_normal();
}

FileOutcome planned_outcome(const PlannedFile& file) {
  return {file.verdict == Verdict::skip ? FileResult::skipped : FileResult::failed, file.reason, 0};
}

}  // namespace

const support::StopSignals& run_stop_signals() {
  static const support::StopSignals signals{SIGINT, SIGTERM, SIGHUP};
  return signals;
}

int run_conversions(const ConvertOptions& options, const RunSetting& setting) {
  const WorkFolder work(setting.work_parent);
  if (work.path().empty()) {
    fmt::print(stderr, "silkbridge-convert: cannot make a folder in {}: {}\n", setting.work_parent.string(),
               std::strerror(errno));
    return 1;
  }
  // Keeps the run's own files, and results already in the output folder, from being taken as
  // inputs when they lie below a PATH.
  std::vector<fs::path> excluded{absolute_normal(work.path())};
  if (options.out) excluded.push_back(absolute_normal(*options.out));
  const std::vector<PlannedFile> planned = plan_conversions(options, walk_inputs(options.paths, excluded));

  ProgressReport report(setting.style, stdout, stderr);
  std::vector<std::size_t> to_convert;
  std::uintmax_t bytes = 0;
  for (std::size_t i = 0; i < planned.size(); ++i) {
    if (planned[i].verdict != Verdict::convert) continue;
    to_convert.push_back(i);
    bytes += planned[i].bytes;
  }
  report.start(planned.size(), bytes);
  for (const PlannedFile& file : planned) {
    if (file.verdict != Verdict::convert) report.record(file, planned_outcome(file));
  }

  std::atomic<bool> stopping = false;
  conversion::RunningTools running;
  support::SignalWatch interruption(run_stop_signals());
  interruption.on_stop([&](int) {
    // Set before the tools are ended, so that a tool failing because of it is counted as
    // interrupted.
    stopping = true;
    running.end_all();
  });
  const FileConverter converter(setting.tools, options, work.path(), stopping);
  run_in_parallel(to_convert.size(), options.jobs, stopping, [&](std::size_t index) {
    // `index` counts only files to convert: with verdicts skip, convert, convert, index 0 is
    // planned[1].
    const PlannedFile& file = planned[to_convert[index]];
    conversion::RunningTools::Gate gate(running);
    report.record(file, converter.convert(file, index, gate));
  });

  const int signal = interruption.signal();
  const RunTally tally = report.finish(signal);
  // A signal outweighs failures: SIGINT (2) gives 130 even when files failed.
  if (signal != 0) return 128 + signal;
  return tally.failed == 0 ? 0 : 1;
}

}  // namespace silk::convert
