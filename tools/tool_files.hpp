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

// An output that readers see whole or not at all: its bytes go to a fresh
// temporary file beside `path` as they come, and commit() renames it onto
// `path`. Without a commit, and on every fault, the temporary file is removed
// and an existing file at `path` is untouched. The temporary file is created
// with the first bytes that must be written, so a step that fails before
// producing anything never touches the disk.
class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::optional<Fault> append(std::span<const std::uint8_t> bytes);
  std::optional<Fault> commit();

 private:
  std::optional<Fault> flush();
  void discard();

  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  std::vector<std::uint8_t> pending_;
  bool committed_ = false;
};

// `bytes` as the whole content of `path`, through an OutputFile.
std::optional<Fault> replace_file(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace silk::tools
