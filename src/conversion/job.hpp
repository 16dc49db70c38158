// One conversion job, the owner of its name, its files and its tool runs.
//
// A job never leaves a file behind: files an earlier process left under its
// name are removed before it starts, each way out removes what the route's
// plan names in the plan's order, and whatever the job or its tools wrote
// that is still there when the job ends (an exception on the way included)
// is removed then, before its name is given back.
#pragma once

#include "conversion/conversion_front.hpp"
#include "conversion/conversion_observer.hpp"
#include "conversion/job_files.hpp"
#include "conversion/job_plan.hpp"
#include "conversion/job_registry.hpp"
#include "conversion/job_slots.hpp"
#include "conversion/tool_runner.hpp"
#include "shell/output_sink.hpp"

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace silk::conversion {

struct JobServices {
  JobRegistry& registry;
  ToolRunner& tools;
  shell::OutputSink& out;
  JobSlots& slots;
  // The client of this job has gone; empty: never asked.
  ClientGone client_gone = {};
  // How the result is read; a test's own makes the read fail part-way.
  ReadFully read_result = support::read_fully;
  // Told where the job failed and how long its audio is; null: nobody.
  ConversionObserver* observer = nullptr;
};

// Carries out `plan` over `upload`, replying through `reply`.
void run_job(const JobPlan& plan, std::string_view upload, JobServices& services, const Reply& reply);
// The same over the upload already in the file `upload_file`, which the job
// takes over (renames to its own upload file) once it has its name.
void run_job_on_file(const JobPlan& plan, const std::string& upload_file, JobServices& services, const Reply& reply);

class Job {
 public:
  Job(JobServices& services, const Reply& reply, const JobPlan& plan);
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job();

  const std::string& path(JobFile file) const { return paths_[path_index(file)]; }

  // Writes the upload; on failure prints the error, replies, removes it and
  // returns false.
  bool store_upload(std::string_view bytes);
  // Takes over the upload in `file`; on failure as store_upload.
  bool adopt_upload(const std::string& file);
  // Runs a step's tool; on failure replies, removes the step's files and
  // prints the failure line, and returns false.
  bool run(const JobStep& step);
  // Throws JobAbandoned when the client has gone: nothing has run yet.
  void check_client() const;
  // Tells the observer the length of the step's audio file, if it has one;
  // false, after replying, when it is longer than the plan takes.
  bool measure_audio(const JobStep& step);
  // The tools are done: later jobs may run theirs while this one replies.
  void give_back_slot() { slot_.give_back(); }
  // Replies with the base64 text of the result (or the plan's message when
  // it cannot be read) and removes the plan's files at the end.
  void finish();

 private:
  // finish() for a plan that replies with the result's own bytes.
  void finish_with_bytes();
  // Where in paths_ the file playing `role` is: the result may be the PCM itself.
  std::size_t path_index(JobFile role) const { return path_index_by_role_[static_cast<std::size_t>(role)]; }
  // Replies with a failure, the observer told first.
  void fail(std::string_view outcome, std::optional<ToolLimit> limit, std::string_view text) const;
  void wrote(JobFile file) { maybe_present_.set(path_index(file)); }
  // After a failed tool run, with what it left mid-write; after a success
  // there is none, and the reply is not held up looking for it.
  void remove_in_order(const std::vector<JobFile>& files, bool with_partials);
  void print(std::string_view text) const { services_.out.write(text); }

  JobServices& services_;
  const Reply& reply_;
  const JobPlan& plan_;
  // Taken first: a job waiting for its slot holds no name and no file.
  JobSlots::Slot slot_;
  JobRegistry::Lease lease_;  // before the files: the name outlives them
  std::array<std::size_t, 3> path_index_by_role_;
  std::array<std::string, 3> paths_;  // the last one unused when the result is the PCM
  std::bitset<3> maybe_present_;  // like paths_: written by the job or a tool, not removed since
};

}  // namespace silk::conversion
