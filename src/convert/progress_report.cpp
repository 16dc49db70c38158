/*
 * Counts outcomes as they arrive from the worker threads and shows them as lines, as one redrawn
 * terminal line, or, in quiet style, as failures only. One mutex guards the tally, the byte
 * counts, the failures and the streams, so lines from different threads do not mix; methods ending
 * in `_locked` expect the caller to hold it. `start` must come before `record`, because it sets
 * the totals and the clock that the progress line is worked out from, and `finish` comes last.
 */
#include "convert/progress_report.hpp"

#include <fmt/format.h>

#include <csignal>
#include <cstring>

namespace silk::convert {
namespace {

using namespace std::chrono_literals;

// A terminal line is redrawn at most this often, and at the last file.
constexpr auto redraw_interval = 100ms;

std::string seconds_text(std::uint64_t ms) { return fmt::format("{:.1f} s", static_cast<double>(ms) / 1000.0); }

// Written with stdio, which reports a reader gone (a closed pipe) as an error
// to ignore, where fmt::print would throw from a worker thread.
template <typename... Args>
void put(std::FILE* to, fmt::format_string<Args...> format, Args&&... args) {
  const std::string text = fmt::format(format, std::forward<Args>(args)...);
  std::fwrite(text.data(), 1, text.size(), to);
}

std::string signal_name(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return fmt::format("signal {}", signal);
  }
}

}  // namespace

// Hours appear only when needed: 75 seconds give "1:15", 3725 give "1:02:05".
std::string clock_text(std::chrono::seconds duration) {
  const auto total = duration.count();
  if (total >= 3600) return fmt::format("{}:{:02}:{:02}", total / 3600, total / 60 % 60, total % 60);
  return fmt::format("{}:{:02}", total / 60, total % 60);
}

ProgressReport::ProgressReport(ReportStyle style, std::FILE* out, std::FILE* err)
    : style_(style), out_(out), err_(err) {}

void ProgressReport::start(std::size_t files, std::uintmax_t bytes_to_convert) {
  const std::lock_guard lock(mutex_);
  tally_.files = files;
  bytes_total_ = bytes_to_convert;
  started_ = Clock::now();
  draw_locked(true);
}

void ProgressReport::record(const PlannedFile& file, const FileOutcome& outcome) {
  // An interrupted file enters no count, so it cannot pass for a finished one in the summary.
  if (outcome.result == FileResult::interrupted) return;
  const std::lock_guard lock(mutex_);
  const std::string input = file.input.string();
  switch (outcome.result) {
    case FileResult::converted:
      ++tally_.converted;
      tally_.audio_ms += outcome.audio_ms;
      if (style_ == ReportStyle::lines) {
        put(out_, "converted {} -> {} ({})\n", input, file.output.string(), seconds_text(outcome.audio_ms));
      }
      break;
    case FileResult::skipped:
      ++tally_.skipped;
      if (style_ == ReportStyle::lines) put(out_, "skipped {}: {}\n", input, outcome.reason);
      break;
    case FileResult::failed:
      ++tally_.failed;
      failures_.push_back(fmt::format("{}: {}", input, outcome.reason));
      if (style_ == ReportStyle::lines) put(out_, "failed {}: {}\n", input, outcome.reason);
      if (style_ == ReportStyle::quiet) put(err_, "failed {}: {}\n", input, outcome.reason);
      break;
    case FileResult::interrupted: break;
  }
  // Only files planned for conversion are in bytes_total_. Adding the others would push the done
  // bytes past the total, and the unsigned subtraction in time_left_locked would wrap around. A
  // file that failed or was skipped during conversion still counts, as its share of the work is
  // over.
  if (file.verdict == Verdict::convert) bytes_done_ += file.bytes;
  // When stdout is a pipe or a file it is buffered, so without this the lines would arrive late
  // and in bursts.
  if (style_ == ReportStyle::lines) std::fflush(out_);
  draw_locked(tally_.done() == tally_.files);
}

std::optional<std::chrono::seconds> ProgressReport::time_left_locked() const {
  // No estimate is possible yet, and the division below would be by zero.
  if (bytes_done_ == 0) return std::nullopt;
  const double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
  // Assumes the remaining bytes go at the average pace so far: 100 of 300 bytes done in 10 s
  // leaves 10 * 200 / 100 = 20 s.
  const double left = elapsed * static_cast<double>(bytes_total_ - bytes_done_) / static_cast<double>(bytes_done_);
  return std::chrono::seconds(static_cast<std::int64_t>(left + 0.5));
}

std::string ProgressReport::progress_line(const RunTally& tally, std::chrono::seconds elapsed,
                                          std::optional<std::chrono::seconds> left) {
  return fmt::format("{}/{} files, {} of audio, {} failed, {} elapsed, {} left", tally.done(), tally.files,
                     seconds_text(tally.audio_ms), tally.failed, clock_text(elapsed),
                     left ? clock_text(*left) : std::string("--:--"));
}

void ProgressReport::draw_locked(bool now) {
  if (style_ != ReportStyle::terminal) return;
  const Clock::time_point at = Clock::now();
  // A redraw that comes too soon is dropped, not postponed; the next recorded file shows the newer
  // counts.
  if (!now && at - drawn_ < redraw_interval) return;
  drawn_ = at;
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(at - started_);
  // Back to the line's start, the line, then the rest of the old one erased.
  put(out_, "\r{}\x1b[K", progress_line(tally_, elapsed, time_left_locked()));
  std::fflush(out_);
}

RunTally ProgressReport::finish(int signal) {
  const std::lock_guard lock(mutex_);
  // Quiet style has no summary, since its failures went to the error stream as they happened.
  if (style_ == ReportStyle::quiet) return tally_;
  if (style_ == ReportStyle::terminal) {
    // Forced, so the line left standing shows the final counts even within the redraw interval;
    // the line break then keeps the summary from overwriting it.
    draw_locked(true);
    put(out_, "\n");
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
  if (signal != 0) {
    put(out_, "interrupted by {}: ", signal_name(signal));
  }
  put(out_, "converted {}, skipped {}, failed {}", tally_.converted, tally_.skipped, tally_.failed);
  if (signal != 0) put(out_, ", not done {}", tally_.files - tally_.done());
  put(out_, " ({} of audio in {:.1f} s)\n", seconds_text(tally_.audio_ms), seconds);
  // In terminal style this is the first time the reasons are shown, because the redrawn line has
  // only the number of failures.
  for (const std::string& failure : failures_) put(out_, "failed: {}\n", failure);
  std::fflush(out_);
  return tally_;
}

}  // namespace silk::convert
