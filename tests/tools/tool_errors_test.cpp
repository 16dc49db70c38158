// Both tools refuse bad input and arguments with one line on standard error and leave no output behind.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "testkit/reliability_mounts.hpp"
#include "tool_harness.hpp"

namespace silk::tools::testing {
namespace {

// Nine characters long, so the first packet's count starts at byte 9, or at byte 10 when a \x02
// byte comes before the magic; the refusal messages expected below quote these offsets.
const std::string kMagic = "#!SILK_V3";

// A packet's length field: two bytes, low byte first. count(1100) is 0x044c and gives 4c 04;
// count(-1) wraps to 0xffff and gives ff ff, the mark that ends an encoded file.
std::string count(int value) {
  const auto raw = static_cast<std::uint16_t>(value);
  return {static_cast<char>(raw & 0xff), static_cast<char>(raw >> 8)};
}

// Checks the failure contract: non-zero exit, one line naming `file` with `reason`, nothing on stdout.
void expect_refusal(const RunResult& run, const std::string& tool, const fs::path& file, const std::string& reason) {
  // A run_tool result of -1 also differs from zero, so the next check is what tells a crash from
  // an orderly refusal.
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.exit_code, -1) << "the tool crashed";
  EXPECT_EQ(run.out, "");
  // Stops here on empty output, because size() - 1 below would wrap around.
  ASSERT_FALSE(run.err.empty());
  // The first newline must also be the last character, which proves exactly one line: a second
  // line puts the first newline earlier, and a missing one makes find return npos.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(run.err.rfind(tool + ": " + file.string() + ": ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
}

TEST(ToolErrors, RefusesBadInputAndUnwritableOutput) {
  struct Case {
    const char* name;
    const fs::path& tool;
    std::optional<std::string> input;  // nothing: the input file does not exist
    std::string output;                // relative to the scratch directory
    // Chooses which path the error line must name: the output when true, the input when false.
    bool output_at_fault;
    std::string reason;
  };
  const std::string tone_pcm(4 * kFrameBytes, '\x10');
  // Ten seconds of good packets and then a bad one: the decoder has begun
  // writing its output when it meets it.
  std::string long_silk;
  {
    ScratchDir made;
    std::string pcm;
    // Each pass appends one 16-bit sample, two bytes, so the loop makes 500 whole frames of PCM.
    for (std::size_t i = 0; i < 500 * kFrameBytes / 2; ++i) {
      // A sawtooth that repeats every 48 samples and climbs from -7000 to 7100. The subtraction is
      // unsigned and wraps for small i; the cast to 16 bits brings the negative value back.
      const auto sample = static_cast<std::int16_t>((i % 48) * 300 - 7000);
      pcm.append({static_cast<char>(sample & 0xff), static_cast<char>((sample >> 8) & 0xff)});
    }
    write_file(made / "tone.pcm", pcm);
    ASSERT_EQ(run_tool(kEncoder, {(made / "tone.pcm").string(), (made / "tone.silk").string()}).exit_code, 0);
    long_silk = read_file(made / "tone.silk");
    // The end mark has to go before the bad packet is appended, so that the packet directly
    // follows the good ones. With one packet for each of the 500 frames, the bad one is number
    // 501, as the expected message says.
    ASSERT_EQ(long_silk.substr(long_silk.size() - 2), count(-1));
    long_silk.resize(long_silk.size() - 2);
    long_silk += count(1100) + std::string(1100, '\x5a');
  }
  // Where a packet is cut short, its count promises more than the file holds, such as 100 bytes
  // with 40 present, or the count itself has only one of its two bytes. The position in the
  // message is where the count starts, not where the file ends.
  const Case cases[] = {
      {"decoder, missing input", kDecoder, std::nullopt, "out.pcm", false, "No such file"},
      {"decoder, empty input", kDecoder, "", "out.pcm", false, "empty"},
      {"decoder, not SILK", kDecoder, "RIFF\x24\0\0\0WAVEfmt ", "out.pcm", false, "not a SILK file"},
      {"decoder, SILK without packets", kDecoder, kMagic, "out.pcm", false, "no audio"},
      {"decoder, only packet cut short", kDecoder, kMagic + count(100) + std::string(40, 'x'), "out.pcm", false,
       "no complete audio packet: the file ends inside the packet at byte 9"},
      {"decoder, only count cut short", kDecoder, kMagic + "\x05", "out.pcm", false,
       "no complete audio packet: the file ends inside the packet at byte 9"},
      {"decoder, only count cut short, tencent", kDecoder, "\x02" + kMagic + "\x05", "out.pcm", false,
       "no complete audio packet: the file ends inside the packet at byte 10"},
      {"decoder, SILK header cut short", kDecoder, kMagic.substr(0, 5), "out.pcm", false, "not a SILK file"},
      {"decoder, payload the codec rejects", kDecoder, kMagic + count(1100) + std::string(1100, '\x5a'), "out.pcm",
       false, "rejected"},
      {"decoder, payload the codec rejects after ten seconds", kDecoder, long_silk, "out.pcm", false,
       "packet 501 rejected"},
      {"decoder, output directory missing", kDecoder, kMagic + count(0), "no-such-dir/out.pcm", true,
       "No such file"},
      {"decoder, output is a directory", kDecoder, kMagic + count(0), "a-directory", true, "directory"},
      {"encoder, missing input", kEncoder, std::nullopt, "out.silk", false, "No such file"},
      {"encoder, empty input", kEncoder, "", "out.silk", false, "empty"},
      {"encoder, odd PCM length", kEncoder, std::string(1001, '\x01'), "out.silk", false, "odd"},
      {"encoder, output directory missing", kEncoder, tone_pcm, "no-such-dir/out.silk", true, "No such file"},
      {"encoder, output is a directory", kEncoder, tone_pcm, "a-directory", true, "directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const fs::path in = dir / "input";
    const fs::path out = dir / c.output;
    // An empty string still creates a file of zero bytes; only nullopt leaves the input missing.
    // The two cases expect different reasons.
    if (c.input) write_file(in, *c.input);
    fs::create_directory(dir / "a-directory");
    // Taken after the input and a-directory exist, so that any difference after the run comes from
    // the tool.
    const auto before = dir.names();

    expect_refusal(run_tool(c.tool, {in.string(), out.string()}), c.tool.filename().string(),
                   c.output_at_fault ? out : in, c.reason);
    EXPECT_EQ(dir.names(), before) << "an output or temporary file was left behind";
    // Looks inside the directory as well, where a tool given it as its output could have put a
    // file.
    EXPECT_TRUE(fs::is_empty(dir / "a-directory"));
  }
}

// Root is not stopped by permission bits: where the process may have mounts
// of its own, the directory is made read-only by a mount; otherwise its
// permission bits lock it.
TEST(ToolErrors, RefusesAReadOnlyOutputDirectory) {
  ScratchDir dir;
  const fs::path pcm = dir / "input.pcm";
  const fs::path silk = dir / "input.silk";
  write_file(pcm, std::string(4 * kFrameBytes, '\x10'));
  // Encoded while the directory is still writable, which gives the decoder a valid input later.
  // Both inputs stay outside the locked directory, so only the output can be at fault.
  ASSERT_EQ(run_tool(kEncoder, {pcm.string(), silk.string()}).exit_code, 0);
  const fs::path locked = dir / "locked";
  fs::create_directory(locked);

  silk::testing::PrivateMounts mounts;
  std::string reason;
  // enter() returns the reason it was refused, so an empty result means the process now has mounts
  // of its own.
  if (const std::optional<std::string> refused = mounts.enter(); !refused) {
    // Binding the directory onto itself makes it a mount point, which can then turn read-only
    // without affecting the rest of the scratch directory.
    ASSERT_EQ(mounts.bind_to_itself(locked), std::nullopt);
    ASSERT_TRUE(silk::testing::PrivateMounts::set_read_only(locked, true)) << std::strerror(errno);
    reason = "Read-only file system";
  } else {
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    // Root still passes this check despite the permission bits, and then nothing would make the
    // tools fail.
    if (::access(locked.c_str(), W_OK) == 0) GTEST_SKIP() << "neither a mount nor permissions lock it: " << *refused;
    reason = "Permission denied";
  }
  // Confirms the lock whichever way it was made, before a tool's refusal is credited to it.
  ASSERT_NE(::access(locked.c_str(), W_OK), 0);

  struct Case {
    const fs::path& tool;
    const fs::path& input;
    std::string output;
  };
  const Case cases[] = {{kEncoder, pcm, "out.silk"}, {kDecoder, silk, "out.pcm"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool.filename().string());
    const fs::path out = locked / c.output;
    expect_refusal(run_tool(c.tool, {c.input.string(), out.string()}), c.tool.filename().string(), out, reason);
    EXPECT_TRUE(fs::is_empty(locked));
  }
}

TEST(ToolErrors, WrongArgumentsPrintUsageAndWhy) {
  struct Case {
    const fs::path& tool;
    std::vector<std::string> args;
    std::string why;
  };
  ScratchDir dir;
  // The input exists and starts with the magic, so a missing or foreign file cannot be the cause
  // of these failures.
  write_file(dir / "input", kMagic + count(0));
  const std::string in = (dir / "input").string();
  const std::string out = (dir / "output").string();
  // Numeric limits are tried just outside the range, such as 4999 and 100001 for 5000 to 100000.
  // -probe counts only as the first argument; after IN and OUT it is an unknown option.
  const Case cases[] = {
      {kDecoder, {}, "IN and OUT are required"},
      {kDecoder, {in}, "IN and OUT are required"},
      {kDecoder, {in, out, "-tencent"}, "unknown option -tencent"},
      {kDecoder, {in, out, "-Fs_API"}, "-Fs_API needs a value"},
      {kDecoder, {in, out, "-Fs_API", "11025"}, "-Fs_API 11025: accepted are 8000, 12000, 16000, 24000, 32000, 44100, 48000"},
      {kDecoder, {in, out, "-Fs_API", "16000x"}, "-Fs_API 16000x: accepted are"},
      {kDecoder, {"-probe"}, "-probe takes IN and perhaps OUT"},
      {kDecoder, {"-probe", in, out, out}, "-probe takes IN and perhaps OUT"},
      {kDecoder, {in, out, "-probe"}, "unknown option -probe"},
      {kEncoder, {in}, "IN and OUT are required"},
      {kEncoder, {in, out, "-sdk"}, "unknown option -sdk"},
      {kEncoder, {in, out, "-tencent", "extra"}, "unknown option extra"},
      {kEncoder, {in, out, "-Fs_API", "22050"}, "-Fs_API 22050: accepted are"},
      {kEncoder, {in, out, "-Fs_maxInternal", "32000"}, "-Fs_maxInternal 32000: accepted are 8000, 12000, 16000, 24000"},
      {kEncoder, {in, out, "-rate", "4999"}, "-rate 4999: accepted are 5000 to 100000"},
      {kEncoder, {in, out, "-rate", "100001"}, "-rate 100001: accepted are 5000 to 100000"},
      {kEncoder, {in, out, "-rate", "-1"}, "-rate -1: accepted are"},
      {kEncoder, {in, out, "-packetlength", "30"}, "-packetlength 30: accepted are 20, 40, 60, 80, 100"},
      {kEncoder, {in, out, "-complexity", "3"}, "-complexity 3: accepted are 0 to 2"},
      {kEncoder, {in, out, "-complexity", ""}, "-complexity : accepted are 0 to 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool.filename().string() + " with " + fmt::format("{}", fmt::join(c.args, " ")));
    const RunResult run = run_tool(c.tool, c.args);
    // Wrong arguments have an exit code of their own, while expect_refusal accepts any non-zero
    // code except -1.
    EXPECT_EQ(run.exit_code, 2);
    const std::string usage = "usage: " + c.tool.filename().string() + " IN OUT [";
    EXPECT_EQ(run.err.substr(0, usage.size()), usage);
    // The opening bracket ties the text to the start of the reason. The rest is left open, so a
    // case may give only the beginning of a long list of accepted values.
    EXPECT_NE(run.err.find("(" + c.why), std::string::npos) << run.err;
    EXPECT_EQ(run.err.back(), '\n');
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(dir.names(), std::set<std::string>{"input"});
  }
}

// A mistyped level must not quietly run the best one: the identity tests
// would then compare a level with itself.
TEST(ToolErrors, RefusesAnUnknownVectorLevel) {
  ScratchDir dir;
  const fs::path pcm = dir / "input.pcm";
  const fs::path silk = dir / "input.silk";
  write_file(pcm, std::string(4 * kFrameBytes, '\x10'));
  ASSERT_EQ(run_tool(kEncoder, {pcm.string(), silk.string()}).exit_code, 0);
  struct Case {
    const fs::path& tool;
    const fs::path& input;
    const char* value;
  };
  // Level names are case-sensitive, so AVX2 is refused although avx2 is a level. A variable set to
  // nothing is refused too, rather than taken as unset.
  const Case cases[] = {{kEncoder, pcm, "avx3"}, {kDecoder, silk, "AVX2"}, {kDecoder, silk, ""}};
  for (const Case& c : cases) {
    const std::string name = c.tool.filename().string();
    SCOPED_TRACE(name + " with SILK_CODEC_SIMD=" + c.value);
    const fs::path out = dir / "out";
    // env sets the variable for this one run and then becomes the tool, so the exit code and
    // output are the tool's own and the test's environment stays unchanged.
    const RunResult run =
        run_tool("/usr/bin/env", {std::string("SILK_CODEC_SIMD=") + c.value, c.tool.string(), c.input.string(),
                                  out.string()});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, name + ": SILK_CODEC_SIMD=" + c.value +
                           ": not a level; the levels are plain, sse4.1 and avx2\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace silk::tools::testing
