/*
 * Carries one conversion from upload to reply. Constructing a Job waits for a slot, draws a name
 * and clears old files under it; the upload is then written or renamed into place, the plan's
 * steps run in order, and the result goes out in pieces. A step that fails sends its own reply and
 * returns false, which ends the job there. maybe_present_ tracks which files may exist, so the
 * destructor removes what the normal ways out did not.
 */
#include "conversion/job.hpp"

#include "conversion/base64.hpp"
#include "conversion/conversion_labels.hpp"
#include "conversion/job_files.hpp"
#include "conversion/reply_texts.hpp"
#include "conversion/request_memory.hpp"

#include "conversion/audio_duration.hpp"
#include "support/error_text.hpp"

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace silk::conversion {

namespace {

// The slot goes back before finish(), so a slow client holds up its own reply and not the next
// job's tools.
void run_steps(Job& job, const JobPlan& plan) {
  for (const JobStep& step : plan.steps) {
    if (!job.run(step)) return;
    if (!job.measure_audio(step)) return;
  }
  job.give_back_slot();
  job.finish();
}

}  // namespace

void run_job(const JobPlan& plan, std::string_view upload, JobServices& services, const Reply& reply) {
  Job job(services, reply, plan);
  // The client may have left after the slot was granted; checking here throws before the upload is
  // written.
  job.check_client();
  if (!job.store_upload(upload)) return;
  run_steps(job, plan);
}

// If the client has gone or the rename fails, upload_file keeps its old name and the job does not
// remove it.
void run_job_on_file(const JobPlan& plan, const std::string& upload_file, JobServices& services, const Reply& reply) {
  Job job(services, reply, plan);
  job.check_client();
  if (!job.adopt_upload(upload_file)) return;
  run_steps(job, plan);
}

// When the plan has no result suffix, the roles pcm and result both map to index 1 and so share
// one path and one presence bit; otherwise the result has index 2.
Job::Job(JobServices& services, const Reply& reply, const JobPlan& plan)
    : services_(services),
      reply_(reply),
      plan_(plan),
      slot_(services.slots, services.client_gone),
      lease_(services.registry, services.registry.acquire()),
      path_index_by_role_{0, 1, plan.result_suffix ? 2u : 1u} {
  paths_[0] = job_file_path(lease_.name(), plan.upload_suffix);
  paths_[1] = job_file_path(lease_.name(), pcm_suffix);
  if (plan.result_suffix) paths_[2] = job_file_path(lease_.name(), *plan.result_suffix);
  // Whatever an earlier process left under this name goes first.
  for (const std::string& path : paths_) {
    if (!path.empty()) remove_file_and_partials(path);
  }
}

// This body runs before the members are destroyed, so the lease still holds the name and no other
// job can be using these paths.
Job::~Job() {
  // A tool still running (only when the job ends by an exception) goes
  // first, so that it cannot write again what is removed next.
  lease_.end_child();
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    if (maybe_present_.test(i)) remove_file_and_partials(paths_[i]);
  }
}

void Job::remove_in_order(const std::vector<JobFile>& files, bool with_partials) {
  for (const JobFile file : files) {
    if (with_partials) {
      remove_file_and_partials(path(file));
    } else {
      remove_file(path(file));
    }
    // Clearing the bit spares the destructor a second removal and its search of the folder.
    maybe_present_.reset(path_index(file));
  }
}

void Job::fail(std::string_view outcome, std::optional<ToolLimit> limit, std::string_view text) const {
  if (services_.observer != nullptr) services_.observer->failed(outcome, limit);
  reply_(text);
}

// The limit itself is accepted: with max_audio_ms 60000, audio of 60000 ms passes and 60001 fails.
// A file whose size cannot be read counts as passing.
bool Job::measure_audio(const JobStep& step) {
  if (!step.audio || (services_.observer == nullptr && !plan_.max_audio_ms)) return true;
  const std::optional<std::uint64_t> bytes = file_size(path(*step.audio));
  if (!bytes) return true;
  if (services_.observer != nullptr) services_.observer->audio_measured(*bytes);
  if (plan_.max_audio_ms && audio_milliseconds(*bytes) > *plan_.max_audio_ms) {
    fail(outcome::too_long, std::nullopt, step.failure_reply);
    remove_in_order(step.removed_on_failure, false);
    return false;
  }
  return true;
}

void Job::check_client() const {
  if (services_.client_gone && services_.client_gone()) throw JobAbandoned();
}

bool Job::store_upload(std::string_view bytes) {
  // Marked before the write, so a partly written upload is still removed if an exception ends the
  // job.
  wrote(JobFile::upload);
  if (const std::optional<std::string> error = write_upload(path(JobFile::upload), bytes)) {
    print(*error);
    fail(outcome::write, std::nullopt, reply_text::write_failed);
    remove_in_order({JobFile::upload}, false);
    return false;
  }
  return true;
}

bool Job::adopt_upload(const std::string& file) {
  wrote(JobFile::upload);
  if (std::rename(file.c_str(), path(JobFile::upload).c_str()) != 0) {
    print("rename " + file + ": " + support::lower_case_error_text(errno) + "\n");
    fail(outcome::write, std::nullopt, reply_text::write_failed);
    remove_in_order({JobFile::upload}, false);
    return false;
  }
  return true;
}

bool Job::run(const JobStep& step) {
  // Marked before the tool starts, since a failed or interrupted run may already have created its
  // output.
  wrote(step.output);
  const ToolOutcome outcome = services_.tools.run(step.call(path(step.input), path(step.output)), lease_);
  if (services_.observer != nullptr) services_.observer->tool_ended(step.outcome, outcome.output);
  if (!outcome.ok()) {
    fail(step.outcome, outcome.limit, step.failure_reply);
    remove_in_order(step.removed_on_failure, true);
    print(*outcome.error + ": " + outcome.output);
    return false;
  }
  if (step.report != nullptr) print(step.report(outcome.output));
  return true;
}

// An empty result still calls reply_ once, with the text of an empty piece. An unreadable one gets
// the plan's message, and the files are removed either way.
void Job::finish() {
  if (plan_.result_reply == ResultReply::bytes) return finish_with_bytes();
  std::string text;
  const PieceRead read = read_in_pieces(path(JobFile::result), result_piece_bytes, [&](std::string_view piece) {
    encode_base64(piece, text);
    reply_(text);
  }, services_.read_result);
  // Once part of the text is on its way, a failing read can no longer turn
  // into a message: the answer must not look complete when it is not.
  if (read == PieceRead::cut_short) throw std::runtime_error("reading " + path(JobFile::result) + " failed mid-way");
  if (read == PieceRead::unreadable) fail(plan_.unreadable_result_outcome, std::nullopt, plan_.unreadable_result_reply);
  remove_in_order(plan_.removed_at_end, false);
}

// The size is taken before reading and compared with what was sent: a file of 5000 bytes that
// shrinks to 4000 meanwhile reads as complete, yet still throws. The destructor then removes the
// files.
void Job::finish_with_bytes() {
  const std::optional<std::uint64_t> size = file_size(path(JobFile::result));
  if (!size) {
    fail(plan_.unreadable_result_outcome, std::nullopt, plan_.unreadable_result_reply);
    remove_in_order(plan_.removed_at_end, false);
    return;
  }
  if (services_.observer != nullptr) services_.observer->result_sized(*size);
  std::uint64_t sent = 0;
  const PieceRead read = read_in_pieces(path(JobFile::result), result_piece_bytes, [&](std::string_view piece) {
    sent += piece.size();
    reply_(piece);
  }, services_.read_result);
  // The length is promised: anything else cannot end as a whole answer.
  if (read != PieceRead::complete || sent != *size) {
    throw std::runtime_error("reading " + path(JobFile::result) + " failed mid-way");
  }
  remove_in_order(plan_.removed_at_end, false);
}

}  // namespace silk::conversion
