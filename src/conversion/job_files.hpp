// The files of a job in the working directory: "./" + name + suffix.
#pragma once

#include "support/posix_io.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace silk::conversion {

std::string job_file_path(int name, std::string_view suffix);

// Creates or empties the file (mode 0600 when new) and writes all bytes.
// Returns the error text ("open ./7.mp3: permission denied", "short write").
std::optional<std::string> write_upload(const std::string& path, std::string_view bytes);

// The file's size; nothing when it cannot be read.
std::optional<std::uint64_t> file_size(const std::string& path);

enum class PieceRead {
  complete,    // every piece was handed on
  unreadable,  // nothing was handed on: the file cannot be opened or read
  cut_short,   // a read failed after some pieces were handed on
};

// Reads up to `size` bytes as support::read_fully does: fewer only at the
// end, -1 when a read fails. Replaceable, so that a test can make a read fail
// part-way through a file, which no real file does on demand.
using ReadFully = std::function<ssize_t(int fd, char* buffer, std::size_t size)>;

// Reads the file from start to end `piece_bytes` at a time, handing each
// piece to `use` as it comes: only the last one is shorter, and an empty
// file is one empty piece. At most one piece is held at a time.
PieceRead read_in_pieces(const std::string& path, std::size_t piece_bytes,
                         const std::function<void(std::string_view)>& use,
                         const ReadFully& read = support::read_fully);

// Removes the file; a failure (it may not exist) is ignored.
void remove_file(const std::string& path);
// The same, and what a tool stopped mid-write left of it ("PATH.tmpXXXXXX").
// It reads the folder, so it is kept for the ways out where a tool failed.
void remove_file_and_partials(const std::string& path);

}  // namespace silk::conversion
