// The files of a job in the working directory: "./" + name + suffix.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace silk::conversion {

std::string job_file_path(int name, std::string_view suffix);

// Creates or empties the file (mode 0600 when new) and writes all bytes.
// Returns the error text ("open ./7.mp3: permission denied", "short write").
std::optional<std::string> write_upload(const std::string& path, std::string_view bytes);

// Reads the whole file; false when it cannot be read.
bool read_whole_file(const std::string& path, std::string& bytes);

// Removes the file, and what a tool stopped mid-write left of it; a failure
// (it may not exist) is ignored.
void remove_file(const std::string& path);

}  // namespace silk::conversion
