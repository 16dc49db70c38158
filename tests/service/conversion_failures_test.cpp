// Tool failures over a real socket: the reply, the clean-up order, and the
// failure line (error text, ": ", the tool's collected output, no line end).
#include "conversion_fixture.hpp"

#include <optional>

namespace silk::testing {
namespace {

namespace fs = std::filesystem;

using ConversionFailures = ConversionFixture;

// The failure line runs straight into the request log line.
bool printed_failure_line(const std::string& printed, const std::string& line) {
  // Only the end of the line is pinned: text before it is accepted, but a line end or further tool
  // output after it makes the search fail. So "exit status 1: " also proves that nothing was
  // collected from the tool.
  return printed.find(line + std::string(log_line_start)) != std::string::npos;
}

// Decoder and encoder write noise to standard output, which is dropped; ffmpeg's
// two streams are collected together, in the order written.
const std::string separate_streams_failing = "echo noise\n" + fake_body::failing(3, "boom", "partial");
// Writes part of a result before failing, so there is an output file to clean up. The writes
// alternate between the two streams, and only one shared collector gives "o1 e1 o2".
const std::string interleaved_streams_failing =
    "printf partial > \"$out\"; printf 'o1 '; printf 'e1 ' >&2; printf o2; exit 3";

// One service runs through the whole table, so a failed job must also leave it able to serve the
// next case.
TEST_F(ConversionFailures, EachFailingToolGivesItsReplyRemovalsAndLine) {
  struct Case {
    std::string route;
    std::string type;
    std::string tool;
    std::string body;
    std::string reply;
    // The tools run, in order. When the first one fails, the second must not appear.
    std::vector<std::string> called;
    // Expected removals in exact order, with {N} standing for the job name. A tool that fails with
    // a bare "exit 1" has written no result, so only the input is listed: {N}.silk, without
    // {N}.pcm.
    std::vector<std::string> removals;
    std::string line;
  };
  const Case cases[] = {
      {"/silkto", "pcm", "decoder", separate_streams_failing, "silk转pcm失败!", {"./decoder"},
       {"{N}.silk", "{N}.pcm"}, "exit status 3: boom"},
      {"/silkto", "mp3", "decoder", separate_streams_failing, "silk转pcm失败!", {"./decoder"},
       {"{N}.silk", "{N}.pcm"}, "exit status 3: boom"},
      {"/silkto", "wav", "decoder", "exit 1", "silk转pcm失败!", {"./decoder"}, {"{N}.silk"},
       "exit status 1: "},
      {"/silkto", "mp3", "ffmpeg", interleaved_streams_failing, "pcm转mp3失败!",
       {"./decoder", "./ffmpeg"}, {"{N}.pcm", "{N}.silk", "{N}.mp3"}, "exit status 3: o1 e1 o2"},
      {"/silkto", "wav", "ffmpeg", interleaved_streams_failing, "pcm转wav失败!",
       {"./decoder", "./ffmpeg"}, {"{N}.pcm", "{N}.silk", "{N}.wav"}, "exit status 3: o1 e1 o2"},
      {"/tosilk", "mp3", "ffmpeg", interleaved_streams_failing, "Mp3转pcm失败!", {"./ffmpeg"},
       {"{N}.mp3", "{N}.pcm"}, "exit status 3: o1 e1 o2"},
      {"/tosilk", "wav", "ffmpeg", "exit 1", "wav转pcm失败!", {"./ffmpeg"}, {"{N}.wav"},
       "exit status 1: "},
      {"/tosilk", "mp3", "encoder", separate_streams_failing, "pcm转silk失败!",
       {"./ffmpeg", "./encoder"}, {"{N}.mp3", "{N}.pcm", "{N}.silk"}, "exit status 3: boom"},
      {"/tosilk", "wav", "encoder", separate_streams_failing, "pcm转silk失败!",
       {"./ffmpeg", "./encoder"}, {"{N}.wav", "{N}.pcm", "{N}.silk"}, "exit status 3: boom"},
  };
  start_service();
  RemovalWatch removals(work_);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.route + " " + c.type + ", failing " + c.tool + ": " + c.body);
    // Undoes the failing tool of the previous case, so it has to come before this case's tool is
    // installed over the working one.
    tools_.install_working_tools();
    tools_.install(c.tool, c.body);
    // The called tools and the job name are both read from the records, and the name from the
    // first call, so calls of earlier cases must be gone.
    tools_.clear_records();
    // Taken before the request, so that the search below cannot match a line printed for an
    // earlier case.
    const std::size_t mark = output_mark();

    const HttpResponse response = convert(c.route, c.type, "song");

    // A failed conversion still answers 200; only the body tells the client what went wrong.
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, c.reply);
    EXPECT_EQ(called_tools(), c.called);
    // The service picks the job name, so it is read back from the first tool call: "./7.silk"
    // gives "7", and "{N}.pcm" then becomes "7.pcm".
    const std::string name = recorded_job_name();
    EXPECT_EQ(removals.take(), with_name(c.removals, name));
    EXPECT_EQ(job_files(), std::vector<std::string>{});
    const std::string printed = output_after(mark);
    EXPECT_TRUE(printed_failure_line(printed, c.line)) << printed;
  }
}

// A tool that never started has written nothing, so each expected line ends right after its last
// ": ".
TEST_F(ConversionFailures, ToolsThatCannotBeStartedFailTheirStep) {
  struct Case {
    std::string route;
    std::string type;
    std::string tool;
    bool present;  // there, but not executable
    std::string reply;
    std::string line;
  };
  const Case cases[] = {
      {"/silkto", "pcm", "decoder", false, "silk转pcm失败!",
       "fork/exec ./decoder: no such file or directory: "},
      {"/silkto", "wav", "ffmpeg", false, "pcm转wav失败!",
       "fork/exec ./ffmpeg: no such file or directory: "},
      {"/tosilk", "mp3", "encoder", false, "pcm转silk失败!",
       "fork/exec ./encoder: no such file or directory: "},
      {"/silkto", "mp3", "decoder", true, "silk转pcm失败!", "fork/exec ./decoder: permission denied: "},
      {"/tosilk", "wav", "ffmpeg", true, "wav转pcm失败!", "fork/exec ./ffmpeg: permission denied: "},
  };
  start_service();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route + " " + c.type + ", " + c.tool + (c.present ? " not executable" : " missing"));
    tools_.install_working_tools();
    if (c.present) {
      // Replaces the whole mode, which drops the execute bits: the file is found, but starting it
      // is refused.
      fs::permissions(work_ / c.tool, fs::perms::owner_read | fs::perms::owner_write);
    } else {
      fs::remove(work_ / c.tool);
    }
    const std::size_t mark = output_mark();

    const HttpResponse response = convert(c.route, c.type, "song");

    EXPECT_EQ(response.body, c.reply);
    EXPECT_EQ(job_files(), std::vector<std::string>{});
    const std::string printed = output_after(mark);
    EXPECT_TRUE(printed_failure_line(printed, c.line)) << printed;
  }
}

TEST_F(ConversionFailures, ToolsAreNeverLookedUpOnThePath) {
  const fs::path elsewhere = root_ / "bin";
  fs::create_directory(elsewhere);
  // These tools record into the same directory as the fixture's own, so a tool wrongly taken from
  // the path would show up in the calls checked below. The working directory itself gets no tools
  // here.
  FakeTools(elsewhere, tools_.record_dir()).install_working_tools();
  // Must be set before the service starts, as the environment is handed over at that point. The
  // new directory goes first, so a path lookup would find these tools before others.
  service_environment_.set("PATH", elsewhere.string() + ":" + service_environment_.value("PATH").value_or(""));
  start_service();
  const std::size_t mark = output_mark();

  const HttpResponse response = convert("/silkto", "pcm", "song");

  EXPECT_EQ(response.body, "silk转pcm失败!");
  EXPECT_EQ(tools_.calls(), std::vector<std::string>{});
  const std::string printed = output_after(mark);
  EXPECT_TRUE(printed_failure_line(printed, "fork/exec ./decoder: no such file or directory: "))
      << printed;
}

TEST_F(ConversionFailures, ToolsEndedBySignalsAreNamed) {
  struct Case {
    std::string body;
    std::string line;
  };
  // "$$" is the shell's own process id, so the tool itself dies by the signal rather than exiting
  // with a status. Text written before that still follows the signal's name, as "partial" does.
  // "ulimit -c 0" prevents a core file, which could otherwise turn up among the job files.
  const Case cases[] = {
      {"printf partial >&2; kill -9 $$", "signal: killed: partial"},
      {"ulimit -c 0; kill -SEGV $$", "signal: segmentation fault: "},
      {"kill -TERM $$", "signal: terminated: "},
  };
  start_service();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    tools_.install_working_tools();
    tools_.install("decoder", c.body);
    const std::size_t mark = output_mark();

    const HttpResponse response = convert("/silkto", "mp3", "song");

    EXPECT_EQ(response.body, "silk转pcm失败!");
    EXPECT_EQ(job_files(), std::vector<std::string>{});
    const std::string printed = output_after(mark);
    EXPECT_TRUE(printed_failure_line(printed, c.line)) << printed.substr(0, 2000);
  }
}

// Writes `count` times `byte` (from a file made in `dir`: tools start no processes).
std::string repeated_bytes_body(const fs::path& dir, char byte, std::size_t count, const std::string& redirect) {
  // Byte and count make up the name, as in "o-3145728", so the bodies of one test do not overwrite
  // each other's source.
  const fs::path source = dir / (std::string(1, byte) + "-" + std::to_string(count));
  write_file(source, std::string(count, byte));
  return "cat " + shell_quote(source.string()) + " " + redirect + "\n";
}

// 3,145,728 bytes, far more than a pipe holds by default, so a tool would block forever if its
// output were not read while it runs.
constexpr std::size_t several_megabytes = 3u << 20;

TEST_F(ConversionFailures, LargeToolOutputNeitherBlocksNorGetsCut) {
  tools_.install_working_tools();
  // The flood on standard error comes before the copy, so the decoder delivers its result only if
  // that stream is drained.
  tools_.install("decoder", repeated_bytes_body(root_.path(), 'd', several_megabytes, ">&2") +
                                fake_body::tagged_copy("PCM:"));
  // All of the "o" bytes are written before the first "e", which fixes the order expected in the
  // collected output.
  tools_.install("ffmpeg", repeated_bytes_body(root_.path(), 'o', several_megabytes, "") +
                               repeated_bytes_body(root_.path(), 'e', several_megabytes, ">&2") + "exit 2");
  start_service();
  const std::size_t mark = output_mark();

  const HttpResponse response = convert("/silkto", "wav", "song");

  EXPECT_EQ(response.body, "pcm转wav失败!");
  const std::string printed = output_after(mark);
  const std::string line = "exit status 2: " + std::string(several_megabytes, 'o') +
                           std::string(several_megabytes, 'e');
  // On failure only the size is shown, as the text itself runs to over 6 MiB.
  EXPECT_TRUE(printed_failure_line(printed, line)) << printed.size() << " bytes printed";
  // The decoder succeeded: its output is never printed.
  EXPECT_EQ(printed.find(std::string(64, 'd')), std::string::npos);
  EXPECT_EQ(job_files(), std::vector<std::string>{});
}

}  // namespace
}  // namespace silk::testing
