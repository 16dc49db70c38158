// What a file is, told by its first bytes as the service tells an upload's
// (conversion::looks_like_silk): SILK in either container, or anything
// else, which only ffmpeg can judge.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace silk::convert {

enum class InputKind { silk, other };

InputKind kind_of_start(std::string_view first_bytes);

// The kind of the file at `path`, or why it could not be read.
std::variant<InputKind, std::string> kind_of_file(const std::filesystem::path& path);

}  // namespace silk::convert
