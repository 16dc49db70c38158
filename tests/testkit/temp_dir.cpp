/*
 * Keeps a uniquely named directory for the lifetime of a TempDir and supplies the file helpers
 * used on it. Listings go through entry_names, which sorts because directory iteration has no
 * fixed order. Scripts go through write_file and then get their permissions.
 */
#include "testkit/temp_dir.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace silk::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "silkbridge-test-XXXXXX").string();
  // mkdtemp replaces the X's inside the string itself, so the pattern holds the real path
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Errors go into this code because a destructor must not throw.
  std::error_code ignored;
  // Make read-only directories removable again.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries() const { return entry_names(path_); }

std::set<std::string> TempDir::names() const {
  const std::vector<std::string> sorted = entries();
  return {sorted.begin(), sorted.end()};
}

std::vector<std::string> entry_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps the bytes unchanged; a file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void write_script(const std::filesystem::path& path, const std::string& body) {
  // The prologue comes first because its "#!" line counts only at the very start of the file.
  write_file(path, std::string(confined_script_prologue) + body + "\n");
  // Replaces the mode with exactly 0750.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec);
}

}  // namespace silk::testing
