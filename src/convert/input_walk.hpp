// The files that the PATHs on the command line name: a file as itself, a
// folder walked recursively (links to folders are not followed, so a loop
// cannot hold the walk), in name order so that every run sees them alike.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace silk::convert {

struct FoundFile {
  std::filesystem::path path;      // as reached from the PATH given
  std::filesystem::path relative;  // below the folder given; a file given: its name
  bool regular = true;             // false: a device, a pipe or a socket, never opened
};

// A PATH or a folder inside one that could not be read.
struct WalkProblem {
  std::filesystem::path path;
  std::string reason;
};

struct WalkResult {
  std::vector<FoundFile> files;
  std::vector<WalkProblem> problems;
};

// Nothing under `excluded` (absolute, lexically normal folders: the output
// folder) is listed, and no file of ours being written (is_partial_name).
WalkResult walk_inputs(const std::vector<std::filesystem::path>& paths,
                       const std::vector<std::filesystem::path>& excluded);

// The temporary name an output is written under until it is whole.
std::filesystem::path partial_name(const std::filesystem::path& output, std::string_view token);
bool is_partial_name(const std::filesystem::path& path);

}  // namespace silk::convert
