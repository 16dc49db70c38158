// libarchive's ZIP writer over a callback: with no file to seek back in, it
// follows each entry with a data descriptor (sizes and CRC after the data),
// which is what lets the archive stream.
#include "conversion/zip_stream.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <vector>

#include "support/posix_io.hpp"
#include "support/unique_fd.hpp"

namespace silk::conversion {
namespace {

constexpr std::size_t kReadPieceBytes = 64 * 1024;

la_ssize_t write_piece(struct archive*, void* client, const void* buffer, size_t length) {
  auto& writer = *static_cast<ZipStreamWriter*>(client);
  if (!ZipStreamWriter::send(writer, std::span(static_cast<const char*>(buffer), length))) return -1;
  return static_cast<la_ssize_t>(length);
}

}  // namespace

ZipStreamWriter::ZipStreamWriter(Sink sink, std::time_t modified)
    : sink_(std::move(sink)), modified_(modified), archive_(archive_write_new()) {
  if (archive_ == nullptr) {
    broken_ = "cannot make a ZIP writer";
    return;
  }
  // Names flagged as UTF-8, so that unzip tools show them as sent; pieces
  // go to the sink as libarchive makes them, not in 10 KiB blocks padded at
  // the end.
  if (archive_write_set_format_zip(archive_) != ARCHIVE_OK ||
      archive_write_set_options(archive_, "zip:compression=store,zip:hdrcharset=UTF-8") != ARCHIVE_OK ||
      archive_write_set_bytes_per_block(archive_, 0) != ARCHIVE_OK ||
      archive_write_open2(archive_, this, nullptr, write_piece, nullptr, nullptr) != ARCHIVE_OK) {
    broken_ = archive_error("cannot start the ZIP archive");
  }
}

ZipStreamWriter::~ZipStreamWriter() {
  // An archive given up on sends nothing more: libarchive would otherwise
  // close it on the way out, central directory and all.
  if (!finished_) sink_ = [](std::span<const char>) { return false; };
  if (archive_ != nullptr) archive_write_free(archive_);
}

std::string ZipStreamWriter::archive_error(std::string_view what) const {
  std::string text(what);
  const char* detail = archive_ != nullptr ? archive_error_string(archive_) : nullptr;
  if (detail != nullptr) text.append(": ").append(detail);
  return text;
}

std::optional<std::string> ZipStreamWriter::start_entry(const std::string& name, std::uint64_t size) {
  if (broken_) return broken_;
  if (finished_) return broken_ = "the ZIP archive is already finished";
  const std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
  if (!entry) return broken_ = "cannot make a ZIP entry";
  archive_entry_set_pathname_utf8(entry.get(), name.c_str());
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), 0644);
  archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
  archive_entry_set_mtime(entry.get(), modified_, 0);
  if (archive_write_header(archive_, entry.get()) != ARCHIVE_OK) return broken_ = archive_error("cannot start " + name);
  return std::nullopt;
}

std::optional<std::string> ZipStreamWriter::write_data(std::string_view bytes) {
  while (!bytes.empty()) {
    const la_ssize_t written = archive_write_data(archive_, bytes.data(), bytes.size());
    if (written <= 0) return broken_ = archive_error("cannot write the ZIP archive");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

std::optional<std::string> ZipStreamWriter::end_entry() {
  if (archive_write_finish_entry(archive_) != ARCHIVE_OK) return broken_ = archive_error("cannot end a ZIP entry");
  return std::nullopt;
}

std::optional<std::string> ZipStreamWriter::add_file(const std::string& name, const std::filesystem::path& path) {
  const support::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (!file || ::fstat(file.get(), &status) != 0) return "cannot read " + path.filename().string();
  if (auto fault = start_entry(name, static_cast<std::uint64_t>(status.st_size))) return fault;
  std::vector<char> piece(kReadPieceBytes);
  auto left = static_cast<std::uint64_t>(status.st_size);
  while (left > 0) {
    const ssize_t got = support::read_some(file.get(), piece.data(), piece.size());
    // A file that shrinks under us would leave the entry short of its size.
    if (got <= 0) return broken_ = "cannot read " + path.filename().string();
    const auto usable = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(got));
    if (auto fault = write_data(std::string_view(piece.data(), static_cast<std::size_t>(usable)))) return fault;
    left -= usable;
  }
  return end_entry();
}

std::optional<std::string> ZipStreamWriter::add_bytes(const std::string& name, std::string_view bytes) {
  if (auto fault = start_entry(name, bytes.size())) return fault;
  if (auto fault = write_data(bytes)) return fault;
  return end_entry();
}

std::optional<std::string> ZipStreamWriter::finish() {
  if (broken_) return broken_;
  if (finished_) return std::nullopt;
  finished_ = true;
  if (archive_write_close(archive_) != ARCHIVE_OK) return broken_ = archive_error("cannot end the ZIP archive");
  return std::nullopt;
}

}  // namespace silk::conversion
