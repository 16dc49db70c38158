// The service's levelled line log on standard output.
//
// Each entry is one line: the level tag in colour (always, also into pipes and
// files), the local time to the minute, the message as given, and a line
// feed. Debug entries are dropped. One lock keeps entries whole; the time is
// taken before it.
#pragma once

#include "shell/output_sink.hpp"
#include "support/clock.hpp"

#include <ctime>
#include <mutex>
#include <string_view>

namespace silk::shell {

enum class Level { error, warn, info, debug };

class ConsoleLog {
 public:
  explicit ConsoleLog(OutputSink& out, const support::Clock& clock = support::system_clock());
  ConsoleLog(OutputSink& out, const support::Clock&& clock) = delete;  // it would not outlive the log

  void log(Level level, std::string_view message);
  void error(std::string_view message) { log(Level::error, message); }
  void warn(std::string_view message) { log(Level::warn, message); }
  void info(std::string_view message) { log(Level::info, message); }
  void debug(std::string_view message) { log(Level::debug, message); }

  // The stream the log writes to, for output that bypasses the log's layout.
  OutputSink& output() { return out_; }

 private:
  OutputSink& out_;
  const support::Clock& clock_;
  std::mutex mutex_;
};

// "2020/03/07 09:05"
std::string time_stamp(const std::tm& local);

// The process's console log, on standard output.
ConsoleLog& console_log();

}  // namespace silk::shell
