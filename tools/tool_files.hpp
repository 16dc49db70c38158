// Whole-file input and all-or-nothing output for the codec tools.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fault.hpp"

namespace silk::tools {

// Reads the whole file at `path` into `out`.
std::optional<Fault> read_whole_file(const std::string& path, std::vector<std::uint8_t>& out);

// Writes `bytes` to a fresh temporary file beside `path` and renames it onto
// `path`, so that readers never see a partial file. On a fault nothing is left
// behind and an existing file at `path` is untouched.
std::optional<Fault> replace_file(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace silk::tools
