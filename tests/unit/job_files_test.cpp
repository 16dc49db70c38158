// A job's files: their names, writing the upload, reading a result, removal.
#include "conversion/job_files.hpp"

#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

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
  std::string upload("\0\x01upload\xff", 10);
  for (int i = 0; i < 20; ++i) upload += upload;

  EXPECT_EQ(write_upload(path, upload), std::nullopt);
  EXPECT_EQ(silk::testing::read_file(path), upload);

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

TEST(JobFiles, ReadsWholeFilesAndReportsUnreadableOnes) {
  ScratchDir dir;
  std::string big;
  for (int i = 0; i < 300000; ++i) big += static_cast<char>(i * 7);
  silk::testing::write_file(dir / "big", big);
  silk::testing::write_file(dir / "empty", "");
  fs::create_directory(dir / "folder");

  std::string bytes = "old";
  EXPECT_TRUE(read_whole_file((dir / "big").string(), bytes));
  EXPECT_EQ(bytes, big);
  EXPECT_TRUE(read_whole_file((dir / "empty").string(), bytes));
  EXPECT_EQ(bytes, "");
  EXPECT_FALSE(read_whole_file((dir / "missing").string(), bytes));
  EXPECT_FALSE(read_whole_file((dir / "folder").string(), bytes));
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
