// Both conversion routes end to end over a real socket, with fake tools: the
// replies, the tool calls, the files a job leaves (none) and what it prints.
#include "conversion_fixture.hpp"

#include <tuple>
#include <unistd.h>

namespace silk::testing {
namespace {

namespace fs = std::filesystem;

// Includes zero bytes and line ends, so an upload treated as text anywhere on its way would come
// back changed. The counter is an int because a char could not count up to 256.
std::string every_byte() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

using ConversionRoutes = ConversionFixture;

// Each case follows one job through everything it leaves a trace in: reply, command lines, the
// tools' standard input, removals and printed text. The job name comes from the first recorded
// call and is then put into the expected calls and removals.
TEST_F(ConversionRoutes, EachRouteAndTypeRunsItsToolsAndRepliesWithTheResult) {
  struct Case {
    std::string route;
    std::string type;
    std::vector<std::string> calls;
    std::string result_tags;  // what the tools put in front of the upload
    // The order differs by route: /silkto removes the result first and the upload last, /tosilk
    // the upload first and the result last.
    std::vector<std::string> removals;
    std::string printed;  // after the credit line
  };
  // Both values come from the output stream line in ffmpeg's text: "24000 Hz" gives 24000, and
  // "384 kb/s" gives 384 with "000" put behind it. The input's 32 kb/s must not be picked up. Only
  // /tosilk prints these lines.
  const std::string probe_lines = "输出信息\n24000 384000\n输出完成\n";
  const Case cases[] = {
      {"/silkto", "pcm", {"./decoder ./{N}.silk ./{N}.pcm"}, "PCM:", {"{N}.pcm", "{N}.silk"}, ""},
      {"/silkto",
       "mp3",
       {"./decoder ./{N}.silk ./{N}.pcm", "./ffmpeg -xerror -f s16le -ar 24000 -i ./{N}.pcm -ac 1 ./{N}.mp3"},
       "MP3:PCM:",
       {"{N}.mp3", "{N}.pcm", "{N}.silk"},
       ""},
      {"/silkto",
       "wav",
       {"./decoder ./{N}.silk ./{N}.pcm", "./ffmpeg -xerror -f s16le -ar 24000 -i ./{N}.pcm -ac 1 ./{N}.wav"},
       "WAV:PCM:",
       {"{N}.wav", "{N}.pcm", "{N}.silk"},
       ""},
      {"/tosilk",
       "mp3",
       {"./ffmpeg -i ./{N}.mp3 -ac 1 -ar 24000 -f s16le -flush_packets 1 ./{N}.pcm", "./encoder ./{N}.pcm ./{N}.silk -tencent"},
       "SILK:PCM:",
       {"{N}.mp3", "{N}.pcm", "{N}.silk"},
       probe_lines},
      {"/tosilk",
       "wav",
       {"./ffmpeg -i ./{N}.wav -ac 1 -ar 24000 -f s16le -flush_packets 1 ./{N}.pcm", "./encoder ./{N}.pcm ./{N}.silk -tencent"},
       "SILK:PCM:",
       {"{N}.wav", "{N}.pcm", "{N}.silk"},
       probe_lines},
  };
  tools_.install_working_tools();
  // Like the real one, the fake ffmpeg tells what it read on standard error.
  tools_.install("ffmpeg",
                 "case $out in *.mp3) tag=MP3: ;; *.wav) tag=WAV: ;; *) tag=PCM: ;; esac\n"
                 "{ printf '%s' \"$tag\"; cat \"$in\"; } > \"$out\"\n"
                 "[ \"$tag\" = PCM: ] && printf '%s' " +
                     shell_quote(std::string(realistic_ffmpeg_text)) + " >&2\nexit 0");
  // The service's own standard input is a file here: a tool inheriting it would show.
  const fs::path service_input = root_ / "service-input";
  write_file(service_input, "");
  const fs::path service = root_ / "service";
  // With exec the service takes over the process of the wrapper script, so a signal sent to that
  // process reaches the service and not a shell in between.
  write_script(service, "exec " + shell_quote(SILKBRIDGE_BINARY) + " < " + shell_quote(service_input.string()));
  start_service(service.string());
  RemovalWatch removals(work_);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.route + " " + c.type);
    tools_.clear_records();
    const std::size_t mark = output_mark();
    // Route and type make each upload different, so a result left from an earlier case could not
    // pass for this one.
    const std::string upload = "upload for " + c.route + " " + c.type + ":" + every_byte();

    const HttpResponse response = convert(c.route, c.type, upload);

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, base64(c.result_tags + upload));
    const std::string name = recorded_job_name();
    // Stops here because an empty name would turn "{N}.pcm" into ".pcm" and make the comparisons
    // below misleading.
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(tools_.calls(), with_name(c.calls, name));
    // One entry for each expected call: every tool must read from /dev/null and not from the
    // service's own input file.
    EXPECT_EQ(tools_.standard_inputs(), std::vector<std::string>(c.calls.size(), "/dev/null"));
    EXPECT_EQ(removals.take(), with_name(c.removals, name));
    EXPECT_EQ(job_files(), std::vector<std::string>{});
    const std::string printed = output_after(mark);
    // An exact comparison up to the log line, so extra output fails as well as missing output.
    EXPECT_EQ(printed.substr(0, printed.find(log_line_start)), std::string(credit_line) + c.printed);
  }
}

TEST_F(ConversionRoutes, FrontAnswersBeforeAnyToolRuns) {
  struct Case {
    std::string route;
    std::string body;
    std::string reply;
    std::string printed;  // after the credit line, up to the request log line
  };
  // Malformed JSON and a "file" that is no string are parameter errors. In "QU$D" the '$' stands
  // at index 2, which the message names. The body null parses but gives no type, so it counts as
  // an unsupported format, as do "pcm" for /tosilk and "MP3", because type values are matched by
  // case.
  const Case cases[] = {
      {"/silkto", "", "参数错误!", ""},
      {"/tosilk", R"({"type":"mp3","file":)", "参数错误!", ""},
      {"/tosilk", R"({"type":"mp3","file":1})", "参数错误!", ""},
      {"/silkto", R"({"type":"mp3","file":"QU$D"})", "转码失败!", "illegal base64 data at input byte 2"},
      {"/tosilk", R"({"type":"pcm","file":"QUJD"})", "音乐格式不支持!", ""},
      {"/silkto", "null", "音乐格式不支持!", ""},
      {"/silkto", R"({"type":"MP3","file":"QUJD"})", "音乐格式不支持!", ""},
  };
  tools_.install_working_tools();
  start_service();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route + " " + c.body);
    const std::size_t mark = output_mark();
    const HttpResponse response = post_within(c.route, c.body);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, c.reply);
    // A decode error runs straight into whatever is printed next.
    EXPECT_TRUE(output_after(mark).starts_with(std::string(credit_line) + c.printed +
                                               std::string(log_line_start)))
        << output_after(mark);
  }
  // Checked once after the loop: none of the cases may have started a tool or left a file.
  EXPECT_EQ(tools_.calls(), std::vector<std::string>{});
  EXPECT_EQ(job_files(), std::vector<std::string>{});
}

// Member names are matched without regard to case, unlike the value of the type, where "MP3" is
// refused.
TEST_F(ConversionRoutes, MemberNamesInCapitalsBind) {
  tools_.install_working_tools();
  start_service();
  const HttpResponse response =
      post_within("/silkto", R"({"TYPE":"pcm","FILE":")" + base64("abc") + "\"}");
  EXPECT_EQ(response.body, base64("PCM:abc"));
}

TEST_F(ConversionRoutes, ToolsHoldNoSocketOfTheService) {
  const fs::path descriptors = tools_.record_dir() / "descriptors";
  tools_.install_working_tools();
  // Each descriptor's target; a socket has none to resolve, so it is named by its type.
  tools_.install("decoder", "for fd in /proc/$$/fd/*; do stat -A info \"$fd\" 2>/dev/null || continue\n"
                            "  if [ \"${info[type]}\" = s ]; then echo \"$fd -> socket:\"; else realpath \"$fd\"; fi\n"
                            "done > " + shell_quote(descriptors.string()) + "\n" +
                                fake_body::tagged_copy("PCM:"));
  start_service();

  // While the decoder runs, the service holds its listening socket and this request's connection,
  // so an inherited descriptor would appear in the listing.
  EXPECT_EQ(convert("/silkto", "pcm", "x").body, base64("PCM:x"));
  const std::string listing = read_file(descriptors);
  // Shows that the listing was really made; an empty one would pass the socket check below without
  // proving anything.
  EXPECT_NE(listing.find("/dev/null"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("socket:"), std::string::npos) << listing;
}

TEST_F(ConversionRoutes, MissingProbeLinesPrintEmptyValuesAndTheJobGoesOn) {
  tools_.install_working_tools();
  // This text has an input stream but no output stream, so neither value is found. The line then
  // holds an empty rate, a space, and an empty bit rate with its fixed "000", which gives " 000".
  tools_.install("ffmpeg", fake_body::tagged_copy("PCM:") + "\nprintf 'Audio: mp3, 24000 Hz' >&2");
  start_service();
  const std::size_t mark = output_mark();

  const HttpResponse response = convert("/tosilk", "mp3", "tune");

  EXPECT_EQ(response.body, base64("SILK:PCM:tune"));
  // The encoder call shows that missing values are only printed and do not end the job.
  EXPECT_EQ(called_tools(), (std::vector<std::string>{"./ffmpeg", "./encoder"}));
  const std::string printed = output_after(mark);
  EXPECT_EQ(printed.substr(0, printed.find(log_line_start)),
            std::string(credit_line) + "输出信息\n 000\n输出完成\n");
}

// Files an earlier process left under every name never reach a later job's
// result: the tools here append to their output, so a leftover would show.
TEST_F(ConversionRoutes, LeftoverFilesNeverChangeAJob) {
  struct Case {
    std::string suffix;
    std::string route;
    std::string type;
    std::string result_tags;
  };
  // Each suffix belongs to a file that a tool of that job writes, either the result or the .pcm in
  // between. Appending to a leftover would put "STALE" in front of the tag and change the reply.
  const Case cases[] = {
      {".pcm", "/silkto", "pcm", "PCM:"},
      {".mp3", "/silkto", "mp3", "MP3:PCM:"},
      {".pcm", "/tosilk", "wav", "SILK:PCM:"},
      {".silk", "/tosilk", "mp3", "SILK:PCM:"},
  };
  tools_.install("decoder", fake_body::tagged_append("PCM:"));
  tools_.install("ffmpeg",
                 "case $out in *.mp3) tag=MP3: ;; *) tag=PCM: ;; esac\n"
                 "{ printf '%s' \"$tag\"; cat \"$in\"; } >> \"$out\"");
  tools_.install("encoder", fake_body::tagged_append("SILK:"));
  start_service();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.route + " " + c.type + " with leftover " + c.suffix + " files");
    tools_.clear_records();
    std::vector<std::string> leftovers;
    // The name of the next job is not known beforehand, so a leftover lies under every name from 0
    // to 99.
    for (int name = 0; name < 100; ++name) {
      leftovers.push_back(std::to_string(name) + c.suffix);
      write_file(work_ / leftovers.back(), "STALE");
    }

    const HttpResponse response = convert(c.route, c.type, "fresh");

    EXPECT_EQ(response.body, base64(c.result_tags + "fresh"));
    const std::string name = recorded_job_name();
    // The job cleans up the file under its own name, leftover or not. The other 99 must stay,
    // since they could belong to other jobs.
    std::erase(leftovers, name + c.suffix);
    // Sorted as text, with "10.pcm" before "2.pcm", because the comparison with job_files()
    // depends on the order.
    std::sort(leftovers.begin(), leftovers.end());
    EXPECT_EQ(job_files(), leftovers);
    // The next case must start without these files, or they would appear in its job_files().
    for (const std::string& leftover : leftovers) fs::remove(work_ / leftover);
  }
}

// Root passes over permission bits, so as root the service runs as nobody.
std::string unprivileged_service(const fs::path& root) {
  if (::geteuid() != 0) return SILKBRIDGE_BINARY;
  // An empty string tells the caller that no unprivileged service can be had, and the test is then
  // skipped.
  if (!fs::exists("/usr/bin/setpriv")) return {};
  const fs::path wrapper = root / "as-nobody";
  // User, group and supplementary groups are all given up, so no group of root's can still grant
  // access.
  write_script(wrapper, "exec /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " +
                            shell_quote(SILKBRIDGE_BINARY));
  // The wrapper is made by root but must be readable and executable for the other user.
  fs::permissions(wrapper, fs::perms::all);
  return wrapper.string();
}

TEST_F(ConversionRoutes, ReadOnlyWorkingDirectoryFailsTheUploadWrite) {
  const std::string binary = unprivileged_service(root_.path());
  if (binary.empty()) GTEST_SKIP() << "running as root without setpriv";
  tools_.install_working_tools();
  // The other user could run the tools and write records, so the empty call list at the end means
  // that no tool was started, not that it could not record.
  for (const char* tool : {"decoder", "encoder", "ffmpeg"}) fs::permissions(work_ / tool, fs::perms::all);
  fs::permissions(tools_.record_dir(), fs::perms::all);
  // Comes after the tools are installed, which needs a writable directory. Only write permission
  // goes; the service must still be able to enter the directory and start there.
  fs::permissions(work_, fs::perms::owner_write | fs::perms::group_write, fs::perm_options::remove);
  // The destructor restores write permission on every way out of the test, also after an
  // exception. It runs before the fixture's members are destroyed, so the scratch directory can
  // still be emptied.
  struct Writable {
    fs::path dir;
    ~Writable() { fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add); }
  } writable_again{work_};
  start_service(binary);

  // The suffix is that of the upload, the first file a job writes: .silk for /silkto, the
  // requested type for /tosilk.
  for (const auto& [route, type, suffix] : {std::tuple{"/silkto", "mp3", ".silk"},
                                            std::tuple{"/tosilk", "mp3", ".mp3"},
                                            std::tuple{"/tosilk", "wav", ".wav"}}) {
    SCOPED_TRACE(std::string(route) + " " + type);
    const std::size_t mark = output_mark();
    const HttpResponse response = convert(route, type, "song");
    EXPECT_EQ(response.body, "写文件失败!");
    // The error text has no line end of its own.
    const std::regex printed(std::string(credit_line) + "open \\./\\d\\d?\\" + suffix +
                             ": permission denied\\x1b\\[36m\\[INFO\\]");
    EXPECT_TRUE(std::regex_search(output_after(mark), printed)) << output_after(mark);
  }
  EXPECT_EQ(tools_.calls(), std::vector<std::string>{});
  EXPECT_EQ(job_files(), std::vector<std::string>{});
}

// Works as root too: a directory in the way of the upload file cannot be
// opened for writing, nor removed as a leftover.
TEST_F(ConversionRoutes, DirectoryInPlaceOfTheUploadFailsTheUploadWrite) {
  tools_.install_working_tools();
  // All 100 names are blocked, so the job meets a directory whichever name it gets.
  for (int name = 0; name < 100; ++name) fs::create_directory(work_ / (std::to_string(name) + ".silk"));
  start_service();
  const std::size_t mark = output_mark();

  const HttpResponse response = convert("/silkto", "pcm", "song");

  EXPECT_EQ(response.body, "写文件失败!");
  // \d\d? takes names from 0 to 99, and the log line start right after the reason shows that no
  // line end was printed.
  const std::regex printed(std::string(credit_line) +
                           "open \\./\\d\\d?\\.silk: is a directory\\x1b\\[36m\\[INFO\\]");
  EXPECT_TRUE(std::regex_search(output_after(mark), printed)) << output_after(mark);
  EXPECT_EQ(tools_.calls(), std::vector<std::string>{});
  // The directories must all survive: a job whose upload could not be written neither removes what
  // stood in the way nor adds a file.
  EXPECT_EQ(job_files().size(), 100u);
}

}  // namespace
}  // namespace silk::testing
