#include "conversion/metered_tool_runner.hpp"

#include <chrono>
#include <sys/stat.h>

namespace silk::conversion {
namespace {

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

std::optional<std::uint64_t> codec_pcm_bytes(const ToolCall& call) {
  if (!ends_with(call.path, "/decoder") && !ends_with(call.path, "/encoder")) return std::nullopt;
  for (const std::string& arg : call.args) {
    if (!ends_with(arg, ".pcm")) continue;
    struct stat status {};
    if (::stat(arg.c_str(), &status) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
  }
  return std::nullopt;
}

ToolOutcome MeteredToolRunner::run(const ToolCall& call, ChildGate& gate) {
  const auto start = std::chrono::steady_clock::now();
  ToolOutcome outcome = inner_.run(call, gate);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  metrics_.tool_ran(call, outcome, took.count(), outcome.ok() ? codec_pcm_bytes(call) : std::nullopt);
  return outcome;
}

}  // namespace silk::conversion
