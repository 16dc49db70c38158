#include "shell/console_log.hpp"

#include <fmt/format.h>

#include <string>

namespace silk::shell {
namespace {

constexpr Level threshold = Level::info;

std::string_view coloured_tag(Level level) {
  switch (level) {
    case Level::error: return "\x1b[31m[ERRO]\x1b[0m";
    case Level::warn: return "\x1b[35m[WARN]\x1b[0m";
    case Level::info: return "\x1b[36m[INFO]\x1b[0m";
    case Level::debug: return "\x1b[33m[DBUG]\x1b[0m";
  }
  return "";
}

}  // namespace

std::string time_stamp(const std::tm& local) {
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min);
}

ConsoleLog::ConsoleLog(OutputSink& out, const support::Clock& clock) : out_(out), clock_(clock) {}

void ConsoleLog::log(Level level, std::string_view message) {
  if (level > threshold) return;
  const std::tm now = clock_.local_time();
  std::lock_guard lock(mutex_);
  std::string line;
  line.reserve(message.size() + 40);
  line.append(coloured_tag(level)).append(" ").append(time_stamp(now)).append(" ").append(message);
  // Text and line end in one write: one system call per entry, and a text
  // that could not be written is never followed by a lone line end.
  line.push_back('\n');
  out_.write(line);
}

ConsoleLog& console_log() {
  static ConsoleLog log(standard_output());
  return log;
}

}  // namespace silk::shell
