// A temporary directory removed with everything in it when the test ends,
// and the small file helpers of every test suite (unit, service and tools).
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace silk::testing {

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  // Names of the entries, sorted.
  std::vector<std::string> entries() const;
  std::set<std::string> names() const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);
// Writes an executable shell script.
void write_script(const std::filesystem::path& path, const std::string& body);

// Scripts run as tools are confined: they may not start processes, so a
// pipe, a command substitution or an external command fails in them. They
// run under bash with Debian's loadable built-ins (bash-builtins), and cat
// and readlink as functions of those; `exec` of an external command as the
// last step still works.
inline constexpr const char* confined_script_prologue =
    "#!/bin/bash\n"
    "for b in tee sleep realpath rm stat; do enable -f /usr/lib/bash/$b $b || exit 126; done\n"
    "cat() { if (($#)); then local f; for f; do tee < \"$f\" || return; done; else tee; fi; }\n"
    "readlink() { realpath \"$@\"; }\n";
// Names of the entries of `dir`, sorted.
std::vector<std::string> entry_names(const std::filesystem::path& dir);

}  // namespace silk::testing
