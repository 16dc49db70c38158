// The sample audio shared beside the clone, which a fresh clone may lack:
// a test that needs it skips, saying so, and a test that only wants
// realistic bytes takes a stand-in.
#pragma once

#include "testkit/temp_dir.hpp"

#include <filesystem>
#include <string>

namespace silk::testing {

inline const std::filesystem::path shared_samples = SHARED_SAMPLES_DIR;

// The bytes of the sample `name` (as "silk/x.amr"), or `stand_in` without it.
inline std::string sample_or(const std::filesystem::path& name, std::string stand_in) {
  const std::filesystem::path file = shared_samples / name;
  return std::filesystem::exists(file) ? read_file(file) : stand_in;
}

}  // namespace silk::testing
