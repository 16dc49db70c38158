// A job's files: their names, writing the upload, reading a result, removal.
#include "conversion/job_files.hpp"

#include "scratch_dir.hpp"
#include "support/posix_io.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace silk::conversion {
namespace {

using unit_testing::ScratchDir;
namespace fs = std::filesystem;

TEST(JobFiles, NamesAreRelativeToTheWorkingDirectory) {
  EXPECT_EQ(job_file_path(0, ".silk"), "./0.silk");
  EXPECT_EQ(job_file_path(7, ".pcm"), "./7.pcm");
  EXPECT_EQ(job_file_path(99, ".mp3"), "./99.mp3");
}

TEST(JobFiles, UploadIsWrittenWholeOverWhatWasThere) {
  ScratchDir dir;
  const std::string path = (dir / "5.silk").string();
  silk::testing::write_file(path, std::string(100000, 'z'));
  // The length is given because the text begins with a NUL, which would otherwise end it; the
  // tenth byte is the literal's own terminator. Twenty doublings make 10 * 2^20 = 10,485,760
  // bytes, more than one write call is sure to take.
  std::string upload("\0\x01upload\xff", 10);
  for (int i = 0; i < 20; ++i) upload += upload;

  EXPECT_EQ(write_upload(path, upload), std::nullopt);
  EXPECT_EQ(silk::testing::read_file(path), upload);

  // A creation mode applies only to a new file, so the old one has to go first. A mask of 022
  // takes no read bits away, so owner-only access must come from write_upload itself. The mask
  // belongs to the whole process and is put back right after.
  fs::remove(path);
  const mode_t old_mask = ::umask(022);
  EXPECT_EQ(write_upload(path, "new"), std::nullopt);
  ::umask(old_mask);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(JobFiles, UploadWriteFailuresAreDescribed) {
  ScratchDir dir;
  fs::create_directory(dir / "7.mp3");
  const std::string missing_dir = (dir / "gone" / "7.mp3").string();
  const std::string taken_by_dir = (dir / "7.mp3").string();
  struct Case {
    std::string path;
    std::string error;
  };
  // The first two fail at open. /dev/full opens normally and refuses the bytes with ENOSPC, which
  // reaches the message for a failed write.
  const Case cases[] = {
      {missing_dir, "open " + missing_dir + ": no such file or directory"},
      {taken_by_dir, "open " + taken_by_dir + ": is a directory"},
      {"/dev/full", "write /dev/full: no space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(write_upload(c.path, "bytes"), c.error);
  }
}

TEST(JobFiles, ReadsFilesInPiecesOfTheGivenSize) {
  ScratchDir dir;
  std::string bytes;
  // Values repeat after 256 bytes, and 1000 is not a multiple of 256, so full pieces swapped or
  // handed on twice would change the joined text.
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>(i * 7);
  struct Case {
    std::string label;
    std::size_t file_size;
    std::vector<std::size_t> pieces;
  };
  // A file of exactly 3000 bytes gives three pieces and no empty fourth, while an empty file still
  // gives one empty piece, so a complete read calls the handler at least once.
  const Case cases[] = {
      {"empty: one empty piece", 0, {0}},
      {"shorter than a piece", 10, {10}},
      {"exactly one piece", 1000, {1000}},
      {"a short last piece", 2500, {1000, 1000, 500}},
      {"whole pieces only", 3000, {1000, 1000, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string content = bytes.substr(0, c.file_size);
    silk::testing::write_file(dir / "result", content);
    std::vector<std::size_t> pieces;
    std::string joined;
    const PieceRead read = read_in_pieces((dir / "result").string(), 1000, [&](std::string_view piece) {
      pieces.push_back(piece.size());
      joined.append(piece);
    });
    EXPECT_EQ(read, PieceRead::complete);
    EXPECT_EQ(pieces, c.pieces);
    EXPECT_TRUE(joined == content);
  }
}

TEST(JobFiles, AFileThatCannotBeReadHandsOnNothing) {
  ScratchDir dir;
  fs::create_directory(dir / "folder");
  // On Linux a directory can be opened for reading and fails at the read itself, so the two names
  // fail in different places.
  for (const char* name : {"missing", "folder"}) {
    SCOPED_TRACE(name);
    bool handed_on = false;
    EXPECT_EQ(read_in_pieces((dir / name).string(), 1000, [&](std::string_view) { handed_on = true; }),
              PieceRead::unreadable);
    EXPECT_FALSE(handed_on);
  }
}

// The n-th read fails; those before it read the file as usual.
ReadFully failing_read(int failing) {
  // The count lives in the returned function, which is why it is mutable; each call of
  // failing_read starts a new one. errno is set as a failed system read would leave it.
  return [failing, reads = 0](int fd, char* buffer, std::size_t size) mutable -> ssize_t {
    if (++reads == failing) {
      errno = EIO;
      return -1;
    }
    return support::read_fully(fd, buffer, size);
  };
}

TEST(JobFiles, AReadFailingAfterTheFirstPieceIsCutShortNotComplete) {
  ScratchDir dir;
  silk::testing::write_file(dir / "result", std::string(2500, 'r'));
  struct Case {
    int failing_read;
    PieceRead read;
    std::vector<std::size_t> pieces;
  };
  // The 2500 bytes take three reads. A fourth would fail in the last case, so complete there shows
  // that the short piece of 500 ends the reading.
  const Case cases[] = {
      {1, PieceRead::unreadable, {}},
      {2, PieceRead::cut_short, {1000}},
      {3, PieceRead::cut_short, {1000, 1000}},
      {4, PieceRead::complete, {1000, 1000, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing_read);
    std::vector<std::size_t> pieces;
    const PieceRead read = read_in_pieces(
        (dir / "result").string(), 1000, [&](std::string_view piece) { pieces.push_back(piece.size()); },
        failing_read(c.failing_read));
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(pieces, c.pieces);
  }
}

TEST(JobFiles, RemovingIgnoresMissingFiles) {
  ScratchDir dir;
  silk::testing::write_file(dir / "3.pcm", "x");
  remove_file((dir / "3.pcm").string());
  remove_file((dir / "3.pcm").string());
  EXPECT_TRUE(dir.names().empty());
}

}  // namespace
}  // namespace silk::conversion
