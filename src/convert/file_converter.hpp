// Converts one planned file: its tool chain into a temporary name beside
// the output, then the output renamed into place once whole. Whatever the
// outcome, the intermediate and temporary files are removed: a run stopped
// in the middle leaves the outputs that were whole and nothing else.
#pragma once

#include "conversion/running_tools.hpp"
#include "conversion/tool_runner.hpp"
#include "convert/conversion_plan.hpp"
#include "convert/convert_options.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace silk::convert {

enum class FileResult { converted, skipped, failed, interrupted };

struct FileOutcome {
  FileResult result = FileResult::converted;
  std::string reason;            // why skipped or failed
  std::uint64_t audio_ms = 0;    // of a converted file
};

class FileConverter {
 public:
  // `work_folder` holds the intermediate PCM; `stopping` is set when the
  // run is being stopped, after which a failing tool means an interruption.
  FileConverter(conversion::ToolRunner& tools, const ConvertOptions& options, std::filesystem::path work_folder,
                const std::atomic<bool>& stopping);

  // `number` makes the file's temporary names unique within the run.
  FileOutcome convert(const PlannedFile& file, std::size_t number, conversion::ChildGate& gate) const;

 private:
  FileOutcome run_chain(const PlannedFile& file, std::size_t number, conversion::ChildGate& gate) const;

  conversion::ToolRunner& tools_;
  const ConvertOptions& options_;
  std::filesystem::path work_folder_;
  const std::atomic<bool>& stopping_;
};

// The words of a failed tool run, with its last line of output:
// "exit status 1: Invalid data found when processing input".
std::string tool_failure_detail(const conversion::ToolOutcome& outcome);

}  // namespace silk::convert
