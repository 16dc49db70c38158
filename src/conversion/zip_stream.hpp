// A ZIP archive written as it is made (libarchive), to a sink that sends each
// piece on at once: a reply can go out chunk by chunk while later entries are
// still being converted, and no entry is held in memory whole.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct archive;

namespace silk::conversion {

class ZipStreamWriter {
 public:
  // Takes each piece of the archive in order; false when it cannot (the
  // client has gone), which fails the entry being written and all later ones.
  using Sink = std::function<bool(std::span<const char>)>;

  // Entries are stored, not compressed: MP3, Opus and SILK do not shrink, and
  // storing costs no CPU. Every entry carries `modified` as its time.
  explicit ZipStreamWriter(Sink sink, std::time_t modified = std::time(nullptr));
  ~ZipStreamWriter();
  ZipStreamWriter(const ZipStreamWriter&) = delete;
  ZipStreamWriter& operator=(const ZipStreamWriter&) = delete;

  // One entry named `name` holding the file at `path`, read in pieces.
  // Nothing on success, else what failed.
  std::optional<std::string> add_file(const std::string& name, const std::filesystem::path& path);
  std::optional<std::string> add_bytes(const std::string& name, std::string_view bytes);
  // Writes the central directory. Nothing on success, else what failed.
  std::optional<std::string> finish();

 private:
  std::optional<std::string> start_entry(const std::string& name, std::uint64_t size);
  std::optional<std::string> write_data(std::string_view bytes);
  std::optional<std::string> end_entry();
  std::string archive_error(std::string_view what) const;

 public:
  // libarchive's write callback, with `this` as its client data.
  static bool send(ZipStreamWriter& writer, std::span<const char> piece) { return writer.sink_(piece); }

 private:
  Sink sink_;
  std::time_t modified_;
  struct archive* archive_ = nullptr;
  std::optional<std::string> broken_;  // the first failure: every later call reports it
  bool finished_ = false;
};

}  // namespace silk::conversion
