// One conversion job: its name, its files, and the steps both routes share.
//
// A job never leaves a file behind: files an earlier process left under its
// name are removed before it starts, and every way out removes what the job
// or its tools wrote.
#pragma once

#include "conversion/conversion_front.hpp"
#include "conversion/job_registry.hpp"
#include "conversion/job_slots.hpp"
#include "conversion/tool_runner.hpp"
#include "shell/output_sink.hpp"

#include <initializer_list>
#include <string>
#include <string_view>

namespace silk::conversion {

struct JobServices {
  JobRegistry& registry;
  ToolRunner& tools;
  shell::OutputSink& out;
  JobSlots& slots;
};

class Job {
 public:
  Job(JobServices& services, const Reply& reply);

  std::string path(std::string_view suffix) const;
  // Removes files of this name that an earlier process may have left.
  void clear_leftovers(std::initializer_list<const std::string*> paths) const;
  // Writes the upload; on failure prints the error, replies and ends the job.
  bool store_upload(const std::string& path, std::string_view bytes) const;
  ToolOutcome run(const ToolCall& call);
  // Replies with `message`, removes `paths` in order, prints the failure line.
  void fail(std::string_view message, std::initializer_list<const std::string*> paths,
            const ToolOutcome& outcome) const;
  // Replies with the base64 text of `result` (or `message` when it cannot be
  // read) and removes `paths` in order.
  void finish(const std::string& result, std::string_view message,
              std::initializer_list<const std::string*> paths) const;
  void print(std::string_view text) const { services_.out.write(text); }

 private:
  JobServices& services_;
  const Reply& reply_;
  // Taken first: a job waiting for its slot holds no name and no file.
  JobSlots::Slot slot_;
  JobRegistry::Lease lease_;
};

}  // namespace silk::conversion
