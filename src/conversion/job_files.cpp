#include "conversion/job_files.hpp"

#include "support/error_text.hpp"
#include "support/posix_io.hpp"
#include "support/unique_fd.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

namespace silk::conversion {
namespace {

std::string failure(std::string_view operation, const std::string& path, int error) {
  return fmt::format("{} {}: {}", operation, path, support::lower_case_error_text(error));
}

}  // namespace

std::string job_file_path(int name, std::string_view suffix) {
  return fmt::format("./{}{}", name, suffix);
}

std::optional<std::string> write_upload(const std::string& path, std::string_view bytes) {
  support::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!file) return failure("open", path, errno);
  std::optional<std::string> error;
  if (!support::write_all(file.get(), bytes)) {
    error = errno == 0 ? std::string("short write") : failure("write", path, errno);
  }
  // A failure to close is a failure to write: report the first of the two.
  if (::close(file.release()) != 0 && !error) error = failure("close", path, errno);
  return error;
}

std::optional<std::uint64_t> file_size(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

PieceRead read_in_pieces(const std::string& path, std::size_t piece_bytes,
                         const std::function<void(std::string_view)>& use, const ReadFully& read) {
  const support::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return PieceRead::unreadable;
  std::string piece(piece_bytes, '\0');
  bool first = true;
  for (;;) {
    const ssize_t n = read(file.get(), piece.data(), piece_bytes);
    if (n < 0) return first ? PieceRead::unreadable : PieceRead::cut_short;
    const auto size = static_cast<std::size_t>(n);
    // A full piece may be the last one: the next read says so, and hands on
    // nothing then unless the file was empty.
    if (size > 0 || first) use(std::string_view(piece.data(), size));
    first = false;
    if (size < piece_bytes) return PieceRead::complete;
  }
}

void remove_file(const std::string& path) { ::unlink(path.c_str()); }

void remove_file_and_partials(const std::string& path) {
  remove_file(path);
  // The decoder and encoder write "./7.pcm.tmpXXXXXX" and rename it: a tool
  // stopped mid-write (by a limit, or at a stop) leaves it behind.
  glob_t temporary{};
  if (::glob((path + ".tmp??????").c_str(), GLOB_NOSORT, nullptr, &temporary) == 0) {
    for (std::size_t i = 0; i < temporary.gl_pathc; ++i) ::unlink(temporary.gl_pathv[i]);
  }
  ::globfree(&temporary);
}

}  // namespace silk::conversion
