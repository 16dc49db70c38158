// What a run does with each file found, decided before any tool runs: its
// output's name, and whether it is converted, skipped (with the reason) or
// already failed (it could not be read).
//
// An output is named after its input with the target's extension in place
// of the input's own: voice.amr -> voice.mp3. Where that name is another
// input's (or the input itself), or another output's, the whole input name
// is kept: voice.silk and voice.amr in one folder give voice.mp3 and
// voice.amr.mp3. The names depend only on the inputs, so a second run finds
// the outputs of the first.
#pragma once

#include "convert/convert_options.hpp"
#include "convert/input_walk.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace silk::convert {

enum class Verdict { convert, skip, fail };

struct PlannedFile {
  std::filesystem::path input;
  std::filesystem::path output;  // empty when skipped or failed before naming
  std::uintmax_t bytes = 0;
  Verdict verdict = Verdict::convert;
  std::string reason;  // why skipped or failed
};

std::vector<PlannedFile> plan_conversions(const ConvertOptions& options, const WalkResult& found);

}  // namespace silk::convert
