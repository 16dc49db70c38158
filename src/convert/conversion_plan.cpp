/*
 * Plans in two passes: every file is judged by its content first, and only then are outputs named.
 * Naming needs the whole list of inputs to convert before it gives out a name, or an output could
 * take the name of an input judged later. The result lists the walk's problems first, then its
 * files in the order found.
 */
#include "convert/conversion_plan.hpp"

#include "convert/input_kind.hpp"

#include <fmt/format.h>

#include <set>
#include <variant>

namespace silk::convert {
namespace {

namespace fs = std::filesystem;

// Compares names as text, without resolving links: "a/../b.silk" and "b.silk" get the same key.
fs::path key_of(const fs::path& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  return (error ? path : absolute).lexically_normal();
}

// Convert, or skip with the reason, by the file's content and the target.
PlannedFile judge(const ConvertOptions& options, const FoundFile& file) {
  PlannedFile planned{file.path, {}, 0, Verdict::convert, {}};
  if (!file.regular) return {file.path, {}, 0, Verdict::skip, "not a regular file"};
  const auto kind = kind_of_file(file.path);
  if (const auto* problem = std::get_if<std::string>(&kind)) return {file.path, {}, 0, Verdict::fail, *problem};
  const bool silk = std::get<InputKind>(kind) == InputKind::silk;
  if (options.to == Target::silk && silk) return {file.path, {}, 0, Verdict::skip, "already SILK"};
  if (options.to != Target::silk && !silk) return {file.path, {}, 0, Verdict::skip, "not SILK audio"};
  std::error_code error;
  planned.bytes = fs::file_size(file.path, error);
  return planned;
}

class Naming {
 public:
  Naming(const ConvertOptions& options, const std::vector<PlannedFile>& planned) : options_(options) {
    for (const PlannedFile& file : planned) {
      // Files not being converted keep no claim on their names. A voice.mp3 from an earlier run is
      // judged not SILK, so voice.silk still maps to it and is skipped as existing, instead of
      // becoming voice.silk.mp3.
      if (file.verdict == Verdict::convert) taken_.insert(key_of(file.input));
    }
  }

  // Names the output of `file`, or fails it when both names are taken.
  void name(PlannedFile& file, const FoundFile& found) {
    // With an output folder "out", an input found at "a/b/x.silk" goes to "out/a/b".
    const fs::path folder = options_.out ? *options_.out / found.relative.parent_path() : file.input.parent_path();
    const std::string extension(extension_of(options_.to));
    const fs::path name = found.path.filename();
    for (const fs::path& candidate : {folder / fs::path(name).replace_extension(extension),
                                     folder / fmt::format("{}.{}", name.string(), extension)}) {
      // The insert both tests the name and claims it for this file.
      if (taken_.insert(key_of(candidate)).second) {
        file.output = candidate;
        return;
      }
    }
    file.verdict = Verdict::fail;
    file.reason = fmt::format("both names for its output are taken: {}.{}", name.string(), extension);
  }

 private:
  const ConvertOptions& options_;
  std::set<fs::path> taken_;
};

}  // namespace

std::vector<PlannedFile> plan_conversions(const ConvertOptions& options, const WalkResult& found) {
  std::vector<PlannedFile> planned;
  planned.reserve(found.problems.size() + found.files.size());
  for (const WalkProblem& problem : found.problems) planned.push_back({problem.path, {}, 0, Verdict::fail, problem.reason});
  // One entry is added per file, so planned[first_file + i] belongs to found.files[i].
  const std::size_t first_file = planned.size();
  for (const FoundFile& file : found.files) planned.push_back(judge(options, file));

  Naming naming(options, planned);
  for (std::size_t i = 0; i < found.files.size(); ++i) {
    PlannedFile& file = planned[first_file + i];
    if (file.verdict != Verdict::convert) continue;
    naming.name(file, found.files[i]);
    std::error_code error;
    // The verdict is tested again because naming may just have failed the file, leaving its output
    // empty.
    if (file.verdict == Verdict::convert && !options.force && fs::exists(file.output, error)) {
      file.verdict = Verdict::skip;
      file.reason = fmt::format("{} exists", file.output.string());
    }
  }
  return planned;
}

}  // namespace silk::convert
