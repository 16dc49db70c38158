#include "direct_chain.hpp"

#include "conversion/job_registry.hpp"
#include "conversion/tool_runner.hpp"

#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace silk::bench {
namespace {

using conversion::Capture;

// Starts, drains and reaps the tool with the service's own runner, under a
// job name of its own as a job would.
void spawn_and_wait(const std::string& program, const std::vector<std::string>& args, Capture capture) {
  static conversion::JobRegistry registry;
  conversion::JobRegistry::Lease lease(registry, registry.acquire());
  conversion::ProcessToolRunner runner;
  const conversion::ToolOutcome outcome = runner.run({program, args, capture}, lease);
  if (!outcome.ok()) throw std::runtime_error(program + " failed: " + *outcome.error);
}

}  // namespace

ChainTools tools_in(const std::string& directory) {
  return {directory + "/decoder", directory + "/encoder", directory + "/ffmpeg"};
}

void run_direct_chain(const ChainTools& tools, const std::string& work_dir, const std::string& route,
                      const std::string& type, const std::string& input) {
  const std::string pcm = work_dir + "/1.pcm";
  if (route == "/silkto") {
    spawn_and_wait(tools.decoder, {input, pcm}, Capture::standard_error);
    if (type != "pcm") {
      const std::string result = work_dir + "/1." + type;
      spawn_and_wait(tools.ffmpeg, {"-f", "s16le", "-ar", "24000", "-i", pcm, "-ac", "1", result},
                     Capture::combined_output);
      ::unlink(result.c_str());
    }
  } else {
    const std::string silk = work_dir + "/1.silk";
    spawn_and_wait(tools.ffmpeg, {"-i", input, "-ac", "1", "-ar", "24000", "-f", "s16le", pcm},
                   Capture::combined_output);
    spawn_and_wait(tools.encoder, {pcm, silk, "-tencent"}, Capture::standard_error);
    ::unlink(silk.c_str());
  }
  ::unlink(pcm.c_str());
}

void run_tool(const std::string& program, const std::vector<std::string>& args) {
  spawn_and_wait(program, args, Capture::standard_error);
}

}  // namespace silk::bench
