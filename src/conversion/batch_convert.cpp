/*
 * Splits the uploaded body into part files, runs one conversion job for each part that has a file
 * name, and streams the results out as a ZIP. convert_batch settles whatever can still be answered
 * as a Problem before it touches the response; after that, a failure becomes a manifest line or an
 * exception. convert_part sends a job's output through a PartAnswer into a result file, and copies
 * that file into the archive only when the job succeeded. The parts share the ZIP writer, the
 * claimed names and the folder, and the manifest gathered along the way goes in last.
 */
#include "conversion/batch_convert.hpp"

#include "conversion/audio_duration.hpp"
#include "conversion/batch_manifest.hpp"
#include "conversion/convert_plan.hpp"
#include "conversion/input_audio.hpp"
#include "conversion/v1_answer.hpp"
#include "conversion/v1_front.hpp"
#include "conversion/zip_stream.hpp"
#include "shell/multipart_splitter.hpp"
#include "shell/safe_file_name.hpp"
#include "support/posix_io.hpp"
#include "support/unique_fd.hpp"

#include <fcntl.h>

#include <filesystem>
#include <fstream>

namespace silk::conversion {
namespace {

// One part's job: its result goes to a file of the batch's folder, its
// failure becomes its manifest line.
class PartAnswer final : public ConversionObserver {
 public:
  PartAnswer(std::filesystem::path result, InputAudio input, const BatchCounting& counting)
      : result_(std::move(result)), input_(input), counting_(counting) {}

  // The result file is opened on the first piece, so a job that fails before any output leaves
  // none behind. Pieces arriving after a failed step are dropped, and write_failed_ is never
  // cleared, so a later good write cannot hide a gap.
  void reply(std::string_view piece) {
    if (failed_step_) return;
    if (!file_) file_ = support::UniqueFd(::open(result_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!file_ || !support::write_all(file_.get(), piece)) write_failed_ = true;
  }
  // The first failure wins. Only a view of the outcome is kept, so its text must outlive this
  // object.
  void failed(std::string_view outcome, std::optional<ToolLimit> limit) override {
    if (!failed_step_) {
      failed_step_ = outcome;
      limit_ = limit;
    }
  }
  void audio_measured(std::uint64_t pcm_bytes) override {
    duration_ms_ = audio_milliseconds(pcm_bytes);
    if (counting_.metrics != nullptr) counting_.metrics->audio_converted(v1_convert_path, pcm_bytes);
  }
  // An empty piece creates the file, so a result without any bytes still exists when the archive
  // reads it.
  void result_sized(std::uint64_t) override { reply(""); }
  void tool_ended(std::string_view, std::string_view output) override { tool_output_ = output; }

  // A failed step takes precedence over a failed write, since it explains more: it carries the
  // limit, the tool's output and the measured duration.
  std::optional<Problem> problem() const {
    if (failed_step_) return problem_for_failure(*failed_step_, limit_, input_, tool_output_, duration_ms_);
    if (write_failed_) return Problem{ProblemCode::insufficient_storage, "the result could not be stored"};
    return std::nullopt;
  }
  std::optional<std::uint64_t> duration_ms() const { return duration_ms_; }
  // Call this only when the job is over: a later reply would reopen the file with O_TRUNC and wipe
  // the result.
  void close() { file_ = support::UniqueFd(); }
  // As the metrics count it: "ok" or the failing step's label.
  std::string_view outcome() const { return failed_step_ ? *failed_step_ : write_failed_ ? outcome::write : outcome::ok; }
  std::optional<ToolLimit> limit() const { return limit_; }

 private:
  std::filesystem::path result_;
  InputAudio input_;
  BatchCounting counting_;
  support::UniqueFd file_;
  bool write_failed_ = false;
  std::optional<std::string_view> failed_step_;
  std::optional<ToolLimit> limit_;
  std::optional<std::uint64_t> duration_ms_;
  std::string tool_output_;
};

// A file shorter than input_sniff_bytes gives just its own bytes, and one that cannot be opened
// gives an empty string, because gcount is then 0.
std::string first_bytes_of(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes(input_sniff_bytes, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return bytes;
}

// The folder of a batch's parts and results, removed with all it holds.
struct PartsFolder {
  std::filesystem::path path;
  // The error_code overload keeps a failed cleanup from throwing out of the destructor, which may
  // run while another exception unwinds.
  ~PartsFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

ManifestFile convert_part(const shell::FormPart& part, std::size_t number, const ConvertOptions& options,
                          JobServices& services, const std::filesystem::path& folder, ZipStreamWriter& zip,
                          shell::UniqueFileNames& names, const BatchCounting& counting) {
  const std::string source = shell::safe_file_name(part.client_file_name, "", "audio");
  // One trailing dot is dropped for the manifest, so "take." is shown as "take".
  const std::string shown = source.ends_with('.') ? source.substr(0, source.size() - 1) : source;
  const std::variant<InputAudio, std::string> input = input_audio(first_bytes_of(part.path), part.content_type);
  if (const auto* refusal = std::get_if<std::string>(&input)) {
    // A refused input returns before any job starts, so it is not counted in the metrics either.
    return ManifestFile::failed(shown, "bad_parameter", *refusal);
  }
  const std::filesystem::path result = folder / ("result-" + std::to_string(number));
  PartAnswer answer(result, std::get<InputAudio>(input), counting);
  // The observer is set on a copy, so the shared services never point at this call's local answer.
  JobServices own = services;
  own.observer = &answer;
  const Reply reply = [&answer](std::string_view piece) { answer.reply(piece); };
  const JobPlan plan = convert_plan(std::get<InputAudio>(input), options);
  const std::int64_t start = counting.clock != nullptr ? counting.clock->monotonic_nanoseconds() : 0;
  run_job_on_file(plan, part.path.string(), own, reply);
  answer.close();
  // Failed jobs are counted as well, since this runs before the problem check. Metrics require a
  // clock, which is read here without a null check; 1500000000 ns are reported as 1.5 seconds.
  if (counting.metrics != nullptr) {
    const double took = static_cast<double>(counting.clock->monotonic_nanoseconds() - start) / 1e9;
    counting.metrics->conversion_ended(v1_convert_path, format_name(options.to), answer.outcome(), answer.limit(),
                                       took);
  }
  if (const std::optional<Problem> problem = answer.problem()) {
    return ManifestFile::failed(shown, std::string(problem_code_name(problem->code)), problem->detail,
                                problem->duration_ms);
  }
  // The name is claimed only after success, so a failed part does not use one up.
  const std::string entry =
      names.claim(shell::safe_file_name(part.client_file_name, format_extension(options.to), "audio"));
  // Part of the archive may already be sent, so this cannot become a manifest line and ends the
  // whole batch.
  if (const std::optional<std::string> failure = zip.add_file(entry, result)) {
    throw std::runtime_error("the ZIP answer broke off: " + *failure);
  }
  return ManifestFile::converted_to(shown, entry, answer.duration_ms().value_or(0));
}

}  // namespace

BatchOutcome convert_batch(shell::RequestContext& context, JobServices& services, const ConvertOptions& options,
                           const UploadFile& upload, const std::string& boundary, BatchCounting counting) {
  // Declared before the folder is created, so each way out of this function removes it.
  const PartsFolder folder{upload.path() + ".parts"};
  std::error_code error;
  std::filesystem::create_directory(folder.path, error);
  // In the problem returns `answered` keeps its default of true, so look at `problem` first.
  if (error) return {Problem{ProblemCode::insufficient_storage, "the parts could not be stored: " + error.message()}};
  auto split = shell::split_multipart_file(upload.path(), boundary, folder.path);
  if (const auto* fault = std::get_if<shell::MultipartFault>(&split)) {
    return {Problem{ProblemCode::bad_parameter, "the multipart body cannot be split: " + std::string(shell::fault_text(*fault))}};
  }
  std::vector<shell::FormPart> files;
  for (shell::FormPart& part : std::get<std::vector<shell::FormPart>>(split)) {
    // Plain form fields are dropped here, and numbering follows what is left: with a text field
    // sent first, the first file is still part 1.
    if (!part.client_file_name.empty()) files.push_back(std::move(part));
  }
  if (files.empty()) return {Problem{ProblemCode::bad_parameter, "the multipart body has no file part"}};

  context.set_header("Content-Type", "application/zip");
  context.set_header("Content-Disposition", content_disposition(options.name + ".zip"));
  const auto gone = context.request().client_gone;
  ZipStreamWriter zip([&context, gone](std::span<const char> piece) {
    // Returning false tells the writer that the client has left; without a client_gone callback
    // the check is skipped.
    if (gone && gone()) return false;
    context.write({piece.data(), piece.size()});
    return true;
  });
  std::vector<ManifestFile> manifest;
  shell::UniqueFileNames names;
  // Claimed before any part, so an upload called manifest.json cannot take the manifest's entry
  // name.
  names.claim(std::string(manifest_entry_name));
  try {
    for (std::size_t i = 0; i < files.size(); ++i) {
      manifest.push_back(convert_part(files[i], i + 1, options, services, folder.path, zip, names, counting));
    }
  } catch (const JobsEnded&) {
    context.abandon();
    return {std::nullopt, false};
  } catch (const JobAbandoned&) {
    context.abandon();
    return {std::nullopt, false};
  }
  // Both calls return something truthy on failure, and finish runs only when the manifest went in.
  if (zip.add_bytes(std::string(manifest_entry_name), manifest_json(manifest)) || zip.finish()) {
    throw std::runtime_error("the ZIP answer broke off");
  }
  return {};
}

}  // namespace silk::conversion
