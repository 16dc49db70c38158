/*
 * Moves a finished file to its final name, with the check for an existing file and the move made
 * as one step by the kernel.
 */
#include "convert/output_file.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace silk::convert {

PlaceResult move_into_place(const std::filesystem::path& partial, const std::filesystem::path& output, bool replace) {
  if (replace) return std::rename(partial.c_str(), output.c_str()) == 0 ? PlaceResult::placed : PlaceResult::failed;
  if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, output.c_str(), RENAME_NOREPLACE) == 0) return PlaceResult::placed;
  if (errno == EEXIST) return PlaceResult::exists;
  // These two codes mean the flag or the call is not supported; other errors are real failures and
  // are returned with errno intact.
  if (errno != EINVAL && errno != ENOSYS) return PlaceResult::failed;
  // A file system without RENAME_NOREPLACE: a hard link refuses an existing name too.
  if (::link(partial.c_str(), output.c_str()) != 0) return errno == EEXIST ? PlaceResult::exists : PlaceResult::failed;
  ::unlink(partial.c_str());
  return PlaceResult::placed;
}

}  // namespace silk::convert
