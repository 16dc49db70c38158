// Stand-ins for the shell's outside world in unit tests: a reply writer that
// records what it is asked to do, and a clock stopped at a fixed local minute.
#pragma once

#include "shell/reply_writer.hpp"
#include "support/clock.hpp"

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace silk::shell::test {

// Records every call as one text: "header NAME: VALUE", "begin STATUS",
// "write BYTES", "end", "abandon".
class RecordingReplyWriter final : public ReplyWriter {
 public:
  void set_header(std::string_view name, std::string_view value) override {
    calls.push_back("header " + std::string(name) + ": " + std::string(value));
  }
  void begin(int status) override { calls.push_back("begin " + std::to_string(status)); }
  void write(std::string_view bytes) override { calls.push_back("write " + std::string(bytes)); }
  void end() override { calls.emplace_back("end"); }
  void abandon() override { calls.emplace_back("abandon"); }

  std::vector<std::string> calls;
};

// 2020/03/07 09:05 local time.
inline std::tm fixed_local_time() {
  std::tm local{};
  local.tm_year = 2020 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 7;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 41;
  return local;
}

// A clock whose local time stays at fixed_local_time().
inline const support::Clock& fixed_clock() {
  struct FixedClock final : support::ManualClock {
    FixedClock() { set_local_time(fixed_local_time()); }
  };
  static const FixedClock clock;
  return clock;
}
inline constexpr std::string_view fixed_stamp = "2020/03/07 09:05";

inline constexpr std::string_view info_tag = "\x1b[36m[INFO]\x1b[0m";
inline constexpr std::string_view warn_tag = "\x1b[35m[WARN]\x1b[0m";
inline constexpr std::string_view error_tag = "\x1b[31m[ERRO]\x1b[0m";

// The whole text one log entry writes with the fixed clock.
inline std::string log_entry(std::string_view tag, std::string_view message) {
  return std::string(tag) + " " + std::string(fixed_stamp) + " " + std::string(message) + "\n";
}

}  // namespace silk::shell::test
