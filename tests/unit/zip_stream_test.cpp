// The streamed ZIP answer and its manifest, read back by Python's zipfile and
// json modules: entries of real audio byte for byte, pieces sent before the
// archive ends, and a client gone halfway.
#include "conversion/zip_stream.hpp"
#include "conversion/batch_manifest.hpp"
#include "testkit/shared_samples.hpp"
#include "testkit/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace silk::conversion {
namespace {

using silk::testing::read_file;
using silk::testing::sample_or;
using silk::testing::TempDir;
using silk::testing::write_file;

// Archives are built through a ZipStreamWriter whose sink is a lambda, then judged from outside:
// the collected bytes are written to a temporary directory, where python3 tests and unpacks them.
// Two further tests cover failure, one with a sink that starts refusing and one with an unreadable
// path. The manifest is checked by a Python script whose asserts turn into an exit status. Tests
// that run python3 ask here first and skip without it; the failure tests need no Python.
bool python_available() { return std::system("command -v python3 >/dev/null 2>&1") == 0; }

// Runs a shell command; its exit status.
int run(const std::string& command) { return std::system(command.c_str()); }

TEST(ZipStream, EntriesComeOutAsTheyAreAddedAndReadBackWhole) {
  if (!python_available()) GTEST_SKIP() << "python3 is not installed";
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> entries;  // name, content
  for (const char* name : {"silk/youthlin-hao.amr", "generated/en-30s-44100hz-2ch.mp3"}) {
    // Only the file name becomes the entry name, so "silk/youthlin-hao.amr" unpacks directly into
    // the output directory as "youthlin-hao.amr".
    entries.emplace_back(std::filesystem::path(name).filename().string(), sample_or(name, std::string(300000, static_cast<char>(0xa5))));
  }
  entries.emplace_back("语音.mp3", std::string(70000, 'z'));  // over one read piece
  entries.emplace_back("empty.wav", "");

  std::string archive;
  std::size_t pieces = 0;
  ZipStreamWriter zip([&](std::span<const char> piece) {
    archive.append(piece.data(), piece.size());
    ++pieces;
    return true;
  });
  std::size_t sent_before = 0;
  for (const auto& [name, content] : entries) {
    // The same input path is overwritten for each entry, so add_file must have read the whole file
    // before it returns.
    write_file(dir / "in", content);
    ASSERT_EQ(zip.add_file(name, dir / "in"), std::nullopt) << name;
    // Each entry has gone out by the time it is added, not at the end.
    EXPECT_GE(archive.size(), sent_before + content.size()) << name;
    sent_before = archive.size();
  }
  const std::string manifest = manifest_json({ManifestFile::converted_to("a.silk", "a.mp3", 2140)});
  // Added under the constant but read back below as "manifest.json", which pins the constant's
  // value too.
  ASSERT_EQ(zip.add_bytes(std::string(manifest_entry_name), manifest), std::nullopt);
  ASSERT_EQ(zip.finish(), std::nullopt);
  EXPECT_GT(pieces, entries.size());

  // Written only after finish(), because a ZIP reader starts from the directory at the archive's
  // end.
  write_file(dir / "out.zip", archive);
  ASSERT_EQ(run("python3 -m zipfile -t '" + (dir / "out.zip").string() + "' >/dev/null"), 0) << "CRC or structure broken";
  ASSERT_EQ(run("python3 -m zipfile -e '" + (dir / "out.zip").string() + "' '" + (dir / "x").string() + "'"), 0);
  for (const auto& [name, content] : entries) {
    SCOPED_TRACE(name);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both contents, which can be
    // hundreds of thousands of bytes.
    EXPECT_TRUE(read_file(dir / "x" / name) == content);
  }
  EXPECT_EQ(read_file(dir / "x" / "manifest.json"), manifest);
  // The four entries plus the manifest make five; an extra or lost file would show here.
  EXPECT_EQ(silk::testing::entry_names(dir / "x").size(), entries.size() + 1);
}

TEST(ZipStream, AClientGoneFailsTheEntryAndEverythingAfter) {
  TempDir dir;
  // Twice the sink's limit of 100000, so the refusal falls inside this one entry.
  write_file(dir / "in", std::string(200000, 'q'));
  std::size_t accepted = 0;
  std::size_t calls_after_refusal = 0;
  bool refusing = false;
  {
    ZipStreamWriter zip([&](std::span<const char> piece) {
      if (refusing) {
        ++calls_after_refusal;
        return false;
      }
      accepted += piece.size();
      // The piece that crosses the limit is still accepted and the next one is refused. With
      // pieces of 65536 bytes, the second would bring the total to 131072 and the third would be
      // turned away.
      refusing = accepted > 100000;
      return true;
    });
    EXPECT_NE(zip.add_file("a.mp3", dir / "in"), std::nullopt);
    EXPECT_NE(zip.add_bytes("manifest.json", "{}"), std::nullopt);
    EXPECT_NE(zip.finish(), std::nullopt);
    EXPECT_NE(zip.add_file("missing.mp3", dir / "absent"), std::nullopt);
  }
  // The refused call counts itself, so one is the most allowed: the writer may not try the sink
  // again. The writer's scope has closed by now, so calls from its destructor would count as well.
  EXPECT_LE(calls_after_refusal, 1u);
}

TEST(ZipStream, AFileThatCannotBeReadIsAFaultOfItsOwn) {
  std::string archive;
  ZipStreamWriter zip([&](std::span<const char> piece) {
    archive.append(piece.data(), piece.size());
    return true;
  });
  EXPECT_EQ(zip.add_file("gone.mp3", "/nonexistent/file"), "cannot read file");
  // Unlike a refusing sink, an unreadable file leaves the writer usable: later entries and
  // finish() still succeed.
  EXPECT_EQ(zip.add_bytes("ok.txt", "fine"), std::nullopt);
  EXPECT_EQ(zip.finish(), std::nullopt);
}

TEST(BatchManifest, ListsEachOutcomeAsJsonReadsIt) {
  if (!python_available()) GTEST_SKIP() << "python3 is not installed";
  const std::vector<ManifestFile> files = {
      ManifestFile::converted_to("voice.silk", "voice.mp3", 2140),
      ManifestFile::failed("bad\xff name.silk", "undecodable_audio", "decoder: \"packet 3\" rejected\n\ttab \x01"),
      ManifestFile::failed("long.silk", "audio_too_long", "61000 ms", 61000),
  };
  TempDir dir;
  write_file(dir / "manifest.json", manifest_json(files));
  write_file(dir / "check.py", R"(import json, sys
m = json.load(open(sys.argv[1], encoding="utf-8"))
f = m["files"]
assert [x["part"] for x in f] == [1, 2, 3], f
assert f[0] == {"part": 1, "source": "voice.silk", "name": "voice.mp3", "outcome": "converted", "duration_ms": 2140}, f[0]
assert f[1] == {"part": 2, "source": "bad\ufffd name.silk", "outcome": "failed", "code": "undecodable_audio",
                "detail": "decoder: \"packet 3\" rejected\n\ttab \x01"}, f[1]
assert f[2]["code"] == "audio_too_long" and f[2]["duration_ms"] == 61000 and "name" not in f[2], f[2]
)");
  EXPECT_EQ(run("python3 '" + (dir / "check.py").string() + "' '" + (dir / "manifest.json").string() + "'"), 0);
}

}  // namespace
}  // namespace silk::conversion
