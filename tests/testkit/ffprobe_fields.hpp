// What ffprobe reads of an audio file: "codec_name", "sample_rate",
// "channels", "bit_rate" of its first audio stream, then "format_name" and
// "duration" of the container; empty when ffprobe could not read it.
#pragma once

#include "testkit/audio.hpp"

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

namespace silk::testing {

inline std::map<std::string, std::string> ffprobe_fields(const std::filesystem::path& ffprobe,
                                                        const std::filesystem::path& file) {
  const ProgramRun run = run_program({ffprobe.string(), "-v", "error", "-select_streams", "a:0", "-show_entries",
                                      "stream=codec_name,sample_rate,channels,bit_rate:format=format_name,duration",
                                      "-of", "default=noprint_wrappers=1", file.string()});
  std::map<std::string, std::string> fields;
  if (!run.ok()) return fields;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) fields.emplace(line.substr(0, equals), line.substr(equals + 1));
  }
  return fields;
}

}  // namespace silk::testing
