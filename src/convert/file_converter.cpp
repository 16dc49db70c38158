/*
 * Runs the tool steps for one file, one after another, and sorts what happened into converted,
 * skipped, failed or interrupted. The steps write to a PCM file in the work folder and to a
 * partial name beside the output; only when every step has succeeded is the partial moved to the
 * real name. The converter's methods are const and keep nothing between files, so several threads
 * can share one converter as long as each call has its own number. The stop flag is read before
 * the file, before each step and after a failure.
 */
#include "convert/file_converter.hpp"

#include "conversion/audio_duration.hpp"
#include "conversion/job_files.hpp"
#include "convert/input_walk.hpp"
#include "convert/output_file.hpp"
#include "convert/tool_chain.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace silk::convert {
namespace {

namespace fs = std::filesystem;

// ffmpeg's words for an input that holds no audio it knows: such a file is
// skipped as not audio, not counted as a failed conversion.
constexpr std::string_view not_audio_words[] = {
    "Invalid data found when processing input",
    "does not contain any stream",
    "Output file #0 does not contain any stream",
};

bool is_not_audio(const conversion::ToolOutcome& outcome) {
  for (std::string_view words : not_audio_words) {
    if (outcome.output.find(words) != std::string::npos) return true;
  }
  return false;
}

// Tools often end their output with blank space, so that is trimmed before the last line break is
// looked for: "a\nb\r\n" gives "b". Text with no line break is returned whole, and blank text
// gives an empty string.
std::string last_line(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  const std::size_t start = text.find_last_of("\r\n");
  return std::string(start == std::string_view::npos ? text : text.substr(start + 1));
}

std::string limit_words(conversion::ToolLimit limit) {
  switch (limit) {
    case conversion::ToolLimit::time: return "stopped by the tool time limit (SILKBRIDGE_TOOL_TIMEOUT)";
    case conversion::ToolLimit::output_size: return "stopped by the audio length limit (SILKBRIDGE_MAX_AUDIO_SECONDS)";
    case conversion::ToolLimit::memory: return "stopped by the tool memory limit (SILKBRIDGE_TOOL_MEMORY)";
  }
  return {};
}

// Removes the files it names when it ends, whatever happened, with what a
// tool stopped mid-write left of them (the decoder and the encoder write
// "NAME.tmpXXXXXX" and rename it when done).
class RemovedAtEnd {
 public:
  explicit RemovedAtEnd(std::initializer_list<fs::path> paths) : paths_(paths) {}
  RemovedAtEnd(const RemovedAtEnd&) = delete;
  RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;
  ~RemovedAtEnd() {
    for (const fs::path& path : paths_) conversion::remove_file_and_partials(path.string());
  }

 private:
  std::vector<fs::path> paths_;
};

}  // namespace

// A limit that stopped the tool is named in preference to its error, being the cause the user can
// act on.
std::string tool_failure_detail(const conversion::ToolOutcome& outcome) {
  std::string detail = outcome.limit ? limit_words(*outcome.limit) : outcome.error.value_or("failed");
  const std::string line = last_line(outcome.output);
  if (!line.empty()) detail += fmt::format(": {}", line);
  return detail;
}

FileConverter::FileConverter(conversion::ToolRunner& tools, const ConvertOptions& options, fs::path work_folder,
                             const std::atomic<bool>& stopping)
    : tools_(tools), options_(options), work_folder_(std::move(work_folder)), stopping_(stopping) {}

FileOutcome FileConverter::convert(const PlannedFile& file, std::size_t number, conversion::ChildGate& gate) const {
  if (stopping_) return {FileResult::interrupted, {}, 0};
  std::error_code error;
  // A bare name ("voice.amr") is in the working directory, which exists.
  if (!file.output.parent_path().empty()) fs::create_directories(file.output.parent_path(), error);
  if (error) {
    return {FileResult::failed, fmt::format("cannot create {}: {}", file.output.parent_path().string(), error.message()), 0};
  }
  // From here on, run_chain cleans up after itself on every return.
  FileOutcome outcome = run_chain(file, number, gate);
  // Only a failure is rewritten: a file that was placed or skipped before the stop took hold keeps
  // its true outcome.
  if (stopping_ && outcome.result == FileResult::failed) outcome = {FileResult::interrupted, {}, 0};
  return outcome;
}

FileOutcome FileConverter::run_chain(const PlannedFile& file, std::size_t number, conversion::ChildGate& gate) const {
  // The process id keeps two runs writing into the same folder apart, and the number keeps files
  // of one run apart. The PCM name needs only the number, as its folder belongs to this run.
  const std::string token = fmt::format("{}-{}", ::getpid(), number);
  const fs::path pcm = work_folder_ / fmt::format("{}.pcm", number);
  const fs::path partial = partial_name(file.output, token);
  // Declared before the first step so that each return below removes both files. After a
  // successful move the partial name is already gone, and only the PCM is left to remove.
  const RemovedAtEnd cleanup{pcm, partial};
  const ToolChain chain = tool_chain(options_, fs::absolute(file.input), pcm, fs::absolute(partial));

  for (const ToolStep& step : chain.steps) {
    if (stopping_) return {FileResult::interrupted, {}, 0};
    const conversion::ToolOutcome ran = tools_.run(step.call, gate);
    if (ran.ok()) continue;
    // A tool stopped by a limit is a failure even if its output holds the words for "not audio",
    // and only the step that reads the audio may turn a file into a skipped one.
    if (step.role == StepRole::read_audio && !ran.limit && is_not_audio(ran)) {
      return {FileResult::skipped, "not audio that ffmpeg reads", 0};
    }
    return {FileResult::failed, fmt::format("{} ({})", failure_text(step.role, options_.to), tool_failure_detail(ran)),
            0};
  }
  std::error_code error;
  // The length is only for the report: a size that cannot be read counts as 0 ms and does not fail
  // the conversion.
  const std::uintmax_t pcm_bytes = fs::file_size(chain.measured, error);
  const std::uint64_t audio_ms = error ? 0 : conversion::audio_milliseconds(pcm_bytes);
  switch (move_into_place(partial, file.output, options_.force)) {
    case PlaceResult::placed: return {FileResult::converted, {}, audio_ms};
    case PlaceResult::exists: return {FileResult::skipped, fmt::format("{} exists", file.output.string()), 0};
    case PlaceResult::failed: break;
  }
  // Copied before the strings below are built, since those calls may change errno.
  const int why = errno;
  return {FileResult::failed, fmt::format("cannot rename into {}: {}", file.output.string(), std::strerror(why)), 0};
}

}  // namespace silk::convert
