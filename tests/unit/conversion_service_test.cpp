// The end of the stop grace: the files of every job still holding its name
// are removed, whichever route's plan named them.
#include "conversion/conversion_service.hpp"

#include "conversion/job_files.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

namespace silk::conversion {
namespace {

using unit_testing::ScratchDir;
using unit_testing::WorkingDirectory;

struct NoTools final : ToolRunner {
  ToolOutcome run(const ToolCall&, ChildGate&) override { return {}; }
};

TEST(ConversionService, EndingRunningJobsRemovesEveryFileAJobMakes) {
  ScratchDir dir;
  WorkingDirectory cwd(dir.path());
  JobRegistry registry;
  JobGauges gauges;
  JobSlots slots(0, gauges);
  NoTools tools;
  shell::StringSink out;
  ConversionService service(registry, tools, out, slots);
  const JobRegistry::Lease running(registry, registry.acquire());
  // The JSON routes' uploads and results, the codec's PCM, and /v1/'s upload,
  // Ogg and resampled PCM; each with what a tool stopped mid-write leaves.
  for (const char* suffix : {".silk", ".mp3", ".wav", ".pcm", ".upload", ".ogg", ".raw"}) {
    const std::string path = job_file_path(running.name(), suffix);
    std::ofstream(path) << "bytes";
    std::ofstream(path + ".tmp1a2B3c") << "partial";
  }
  service.end_running_jobs(route_facts().job_suffixes);
  const std::set<std::string> left = dir.names();
  EXPECT_TRUE(left.empty()) << left.size() << " files left, the first " << *left.begin();
}

}  // namespace
}  // namespace silk::conversion
