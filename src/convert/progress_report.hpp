// What a run tells its user. On a terminal: one line, redrawn in place,
// with the files done of the total, the seconds of audio converted, the
// failures so far and the time left. Off a terminal: one plain line per
// file. Quiet: only the failures, on standard error. Then, unless quiet, a
// summary of converted, skipped and failed, each failure with its reason.
#pragma once

#include "convert/conversion_plan.hpp"
#include "convert/file_converter.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace silk::convert {

enum class ReportStyle { terminal, lines, quiet };

struct RunTally {
  std::size_t files = 0;
  std::size_t converted = 0;
  std::size_t skipped = 0;
  std::size_t failed = 0;
  std::uint64_t audio_ms = 0;
  std::size_t done() const { return converted + skipped + failed; }
};

class ProgressReport {
 public:
  using Clock = std::chrono::steady_clock;

  // `out` takes the progress and the summary, `err` the quiet style's failures.
  ProgressReport(ReportStyle style, std::FILE* out, std::FILE* err);

  // Before the first file: how many there are, and the bytes to convert.
  void start(std::size_t files, std::uintmax_t bytes_to_convert);
  // One file's end; from any thread. Interrupted files are not counted.
  void record(const PlannedFile& file, const FileOutcome& outcome);
  // The summary; `signal` is the one that stopped the run, or 0.
  RunTally finish(int signal);

  // The terminal's line for a tally, with the time left when it can be told.
  static std::string progress_line(const RunTally& tally, std::chrono::seconds elapsed,
                                   std::optional<std::chrono::seconds> left);

 private:
  void draw_locked(bool now);
  std::optional<std::chrono::seconds> time_left_locked() const;

  ReportStyle style_;
  std::FILE* out_;
  std::FILE* err_;
  std::mutex mutex_;
  RunTally tally_;
  std::uintmax_t bytes_total_ = 0;
  std::uintmax_t bytes_done_ = 0;
  Clock::time_point started_;
  Clock::time_point drawn_;
  std::vector<std::string> failures_;  // "path: reason"
};

// "0:41", "1:02:05": a duration as a clock shows it.
std::string clock_text(std::chrono::seconds duration);

}  // namespace silk::convert
