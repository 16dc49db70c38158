// A scratch directory for unit tests that touch files or start processes,
// optionally made the working directory while it exists.
#pragma once

#include "testkit/temp_dir.hpp"

#include <filesystem>

namespace silk::unit_testing {

using ScratchDir = silk::testing::TempDir;

// Makes a directory the working directory until the end of its scope.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& path)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;
  ~WorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }

 private:
  std::filesystem::path previous_;
};

}  // namespace silk::unit_testing
