// The tool chain of one conversion run directly: the yardstick the service is
// measured against. Each tool starts the way the service starts it (one
// posix_spawn of the program itself, no shell, standard input from the null
// device, its error output collected on a pipe that is read to the end, then
// the child reaped) and gets the service's exact argument list. The chain reads
// its input file in place, works in its own directory and removes what it
// wrote; unlike the service it neither writes an upload nor reads, encodes or
// sends a result.
#pragma once

#include <string>
#include <vector>

namespace silk::bench {

struct ChainTools {
  std::string decoder;
  std::string encoder;
  std::string ffmpeg;
};

// The tools TOOLS_DIR/decoder, TOOLS_DIR/encoder and TOOLS_DIR/ffmpeg.
ChainTools tools_in(const std::string& directory);

// One conversion of `input` by ROUTE ("/silkto" or "/tosilk") and TYPE, in
// `work_dir`. Throws when a tool fails.
void run_direct_chain(const ChainTools& tools, const std::string& work_dir, const std::string& route,
                      const std::string& type, const std::string& input);

// One run of `program` with `args`, started like a tool (output dropped).
void run_tool(const std::string& program, const std::vector<std::string>& args);

}  // namespace silk::bench
