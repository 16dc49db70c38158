/*
 * Turns the given paths into one list of files without duplicates, plus a list of what could not
 * be read. Files named directly and files found in folders both pass through `add`, which drops
 * partial files, excluded places and files already seen. Problems are collected and do not end the
 * walk, so one unreadable PATH leaves the others to be listed. The partial names are made and
 * recognised here too, and the two functions must agree on the marker.
 */
#include "convert/input_walk.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace silk::convert {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view partial_marker = ".partial-";

std::string reason_of(const std::error_code& error) { return error.message(); }

// Compares whole path components, not characters: /a/b holds /a/b/c and /a/b itself, but not
// /a/bc.
bool is_under(const fs::path& path, const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    auto [folder_end, path_end] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    if (folder_end == folder.end()) return true;
  }
  return false;
}

fs::path absolute_normal(const fs::path& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  return (error ? path : absolute).lexically_normal();
}

class Walk {
 public:
  explicit Walk(const std::vector<fs::path>& excluded) : excluded_(excluded) {}

  void path(const fs::path& given) {
    std::error_code error;
    const fs::file_status status = fs::status(given, error);
    if (error) return problem(given, reason_of(error));
    if (fs::is_directory(status)) return folder(given);
    add(given, given.filename(), status);
  }

  WalkResult result() && { return std::move(result_); }

 private:
  void folder(const fs::path& root) {
    std::vector<std::pair<fs::path, fs::file_status>> entries;
    std::error_code error;
    fs::recursive_directory_iterator walk(root, fs::directory_options::none, error);
    if (error) return problem(root, reason_of(error));
    for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
      if (error) {
        problem(walk->path(), reason_of(error));
        error.clear();
        continue;
      }
      if (walk->is_directory(error)) {
        // An excluded folder is not entered at all, which spares reading a large output tree. A
        // link to a folder needs no such call, as the iterator's options do not follow links.
        if (!walk->is_symlink(error) && is_under(absolute_normal(walk->path()), excluded_)) {
          walk.disable_recursion_pending();
        }
        continue;
      }
      entries.emplace_back(walk->path(), walk->status(error));
    }
    // Each increment sets `error` afresh, so an error left here comes from the step that ended the
    // loop.
    if (error) problem(root, reason_of(error));
    // Folder order is up to the file system, so entries are gathered first and sorted before any
    // is added.
    std::ranges::sort(entries, {}, [](const auto& entry) { return entry.first; });
    for (const auto& [path, status] : entries) add(path, path.lexically_relative(root), status);
  }

  void add(const fs::path& path, const fs::path& relative, const fs::file_status& status) {
    if (is_partial_name(path)) return;
    const fs::path absolute = absolute_normal(path);
    if (is_under(absolute, excluded_)) return;
    // The same file named twice (a PATH inside another) is converted once.
    std::error_code error;
    const fs::path canonical = fs::canonical(path, error);
    // The canonical path sees through links, so a file and a link to it count as one, and the
    // first name met is kept. A dangling link has no canonical path and is known by its absolute
    // one.
    if (!seen_.insert(error ? absolute : canonical).second) return;
    result_.files.push_back({path, relative, fs::is_regular_file(status)});
  }

  void problem(const fs::path& path, std::string reason) { result_.problems.push_back({path, std::move(reason)}); }

  const std::vector<fs::path>& excluded_;
  std::set<fs::path> seen_;
  WalkResult result_;
};

}  // namespace

WalkResult walk_inputs(const std::vector<fs::path>& paths, const std::vector<fs::path>& excluded) {
  Walk walk(excluded);
  for (const fs::path& path : paths) walk.path(path);
  return std::move(walk).result();
}

// For out/voice.mp3 and token "41-3" this gives out/.voice.partial-41-3.mp3. Staying in the
// output's folder lets the final move be a plain rename.
fs::path partial_name(const fs::path& output, std::string_view token) {
  // Hidden, and ending in the output's own extension, which ffmpeg picks the
  // format by.
  return output.parent_path() /
         fmt::format(".{}{}{}{}", output.stem().string(), partial_marker, token, output.extension().string());
}

bool is_partial_name(const fs::path& path) {
  const std::string name = path.filename().string();
  return name.starts_with('.') && name.find(partial_marker) != std::string::npos;
}

}  // namespace silk::convert
