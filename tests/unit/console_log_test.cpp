// The console log's line layout, its levels, and that entries stay whole.
#include "shell/console_log.hpp"

#include "shell_test_doubles.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace silk::shell {
namespace {

using test::error_tag;
using test::fixed_clock;
using test::info_tag;
using test::log_entry;
using test::warn_tag;

// Checks the exact text a ConsoleLog hands to its OutputSink, using one sink that collects, one
// that refuses and one that lets other threads in between bytes. With fixed_clock the stamp is
// constant, so whole entries can be compared; the local-time test leaves that clock out and works
// out the expected stamp itself. It changes TZ, which the whole process shares, so a guard object
// puts the old value back. In the concurrency test the sink offers no protection, so unmixed lines
// have to come from the log serialising its writes.
struct EntryCase {
  const char* label;
  Level level;
  std::string message;
  std::string expected;
};

// The line end is added whatever the message ends in: "done\n" comes out with two line feeds, and
// an empty message still leaves the space after the stamp.
TEST(ConsoleLog, LaysOutEachLevelAndMessageShape) {
  const EntryCase cases[] = {
      {"info", Level::info, "hello", log_entry(info_tag, "hello")},
      {"warn", Level::warn, "careful", log_entry(warn_tag, "careful")},
      {"error", Level::error, "broken", log_entry(error_tag, "broken")},
      {"debug is dropped", Level::debug, "noise", ""},
      {"empty message", Level::info, "",
       std::string(info_tag) + " 2020/03/07 09:05 \n"},
      {"message ending in a line feed", Level::info, "done\n",
       std::string(info_tag) + " 2020/03/07 09:05 done\n\n"},
      {"three lines", Level::warn, "one\ntwo\nthree",
       std::string(warn_tag) + " 2020/03/07 09:05 one\ntwo\nthree\n"},
      {"bytes kept as given", Level::info, "音乐 \x1b[1m%s{}",
       log_entry(info_tag, "音乐 \x1b[1m%s{}")},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A new sink for each case, so the text compared is that one entry, or nothing at all for the
    // dropped debug level.
    StringSink sink;
    ConsoleLog log(sink, fixed_clock());
    log.log(c.level, c.message);
    EXPECT_EQ(sink.text(), c.expected);
  }
}

// Refuses every write and remembers what it was offered.
class RefusingSink final : public OutputSink {
 public:
  bool write(std::string_view text) override {
    offered.emplace_back(text);
    return false;
  }
  std::vector<std::string> offered;
};

TEST(ConsoleLog, WritesNoLoneLineEndWhenTheEntryWasRefused) {
  RefusingSink sink;
  ConsoleLog log(sink, fixed_clock());
  log.info("lost");
  // Exactly one write was offered: neither a retry nor a separate line end follows a refused one.
  ASSERT_EQ(sink.offered.size(), 1u);
  EXPECT_EQ(sink.offered[0], log_entry(info_tag, "lost"));
}

// Restores the time zone of the process when the test ends.
class TimeZoneOverride {
 public:
  explicit TimeZoneOverride(const char* zone) {
    // Copied at once, because the pointer from getenv may no longer be valid after setenv.
    if (const char* current = std::getenv("TZ")) saved_ = current;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // tzset has to run after either change of TZ, since the C library keeps its own parsed copy of
  // the zone.
  ~TimeZoneOverride() {
    if (saved_.empty()) {
      ::unsetenv("TZ");
    } else {
      ::setenv("TZ", saved_.c_str(), 1);
    }
    ::tzset();
  }

 private:
  std::string saved_;
};

// The stamp of `now` shifted by five and a half hours from UTC.
std::string stamp_at_plus_0530(std::time_t now) {
  // 330 minutes are 19800 seconds. Breaking the shifted time down as UTC gives the same fields as
  // local time in a zone that far east.
  const std::time_t shifted = now + (5 * 60 + 30) * 60;
  std::tm utc{};
  ::gmtime_r(&shifted, &utc);
  return time_stamp(utc);
}

TEST(ConsoleLog, StampsTheLocalTimeToTheMinute) {
  // POSIX zone text: no zone database needed; a half-hour offset shows minutes too.
  TimeZoneOverride zone("XST-5:30");
  StringSink sink;
  ConsoleLog log(sink);
  // The minute may turn while the entry is written, so the time is taken on both sides and either
  // stamp is accepted.
  const std::time_t before = std::time(nullptr);
  log.info("now");
  const std::time_t after = std::time(nullptr);

  const std::string text = sink.text();
  const std::string prefix = std::string(info_tag) + " ";
  ASSERT_EQ(text.substr(0, prefix.size()), prefix);
  // A stamp such as "2020/03/07 09:05" has 16 characters: ten for the date, a space and five for
  // the time.
  const std::string stamp = text.substr(prefix.size(), 16);
  EXPECT_TRUE(stamp == stamp_at_plus_0530(before) || stamp == stamp_at_plus_0530(after)) << stamp;
  EXPECT_EQ(text.substr(prefix.size() + 16), " now\n");
}

// Writes one byte at a time and yields between bytes, so that two writers
// running unguarded would mix their text.
class TricklingSink final : public OutputSink {
 public:
  bool write(std::string_view text) override {
    for (const char byte : text) {
      {
        // Held for a single byte and released before the yield: it keeps the string intact but
        // leaves entries free to mix.
        std::lock_guard lock(mutex_);
        text_.push_back(byte);
      }
      std::this_thread::yield();
    }
    return true;
  }
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

TEST(ConsoleLog, ConcurrentEntriesNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kEntriesEach = 40;
  TricklingSink sink;
  ConsoleLog log(sink, fixed_clock());

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kEntriesEach; ++i) log.info("thread " + std::to_string(t) + " entry " + std::to_string(i));
    });
  }
  for (std::thread& thread : threads) thread.join();

  // One digit is enough for the thread number while kThreads is at most 10. The colour codes are
  // part of the pattern, so a split inside them fails too.
  const std::regex whole_entry("\x1b\\[36m\\[INFO\\]\x1b\\[0m 2020/03/07 09:05 thread (\\d) entry (\\d+)");
  std::istringstream lines(sink.text());
  std::vector<int> next_entry(kThreads, 0);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, whole_entry)) << "mixed line: " << line;
    const int thread = std::stoi(match[1]);
    // Each thread's own entries keep their order.
    EXPECT_EQ(std::stoi(match[2]), next_entry[thread]++);
    ++count;
  }
  // The line checks can't notice a missing final entry; the total of 8 * 40 = 320 does.
  EXPECT_EQ(count, kThreads * kEntriesEach);
}

}  // namespace
}  // namespace silk::shell
