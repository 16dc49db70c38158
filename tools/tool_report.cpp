// Error lines go out in a single write so that they never interleave with other output.
#include "tool_report.hpp"

#include <unistd.h>

#include <string>

namespace silk::tools {
namespace {

void write_line(std::string line) {
  line.push_back('\n');
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

// A file name may hold line breaks; the report must stay one line.
std::string single_line(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = '?';
  }
  return line;
}

}  // namespace

int report_fault(std::string_view tool, std::string_view path, const Fault& fault) {
  std::string line;
  line.append(tool).append(": ").append(single_line(path)).append(": ").append(single_line(fault.reason));
  write_line(std::move(line));
  return kExitFailure;
}

int report_usage(std::string_view usage_line) {
  write_line(std::string(usage_line));
  return kExitUsage;
}

}  // namespace silk::tools
