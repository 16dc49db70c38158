// ProcessToolRunner: a child process per tool run, bounded and confined.
#include "conversion/tool_runner.hpp"

#include <fmt/format.h>

#include <csignal>
#include <sys/wait.h>

namespace silk::conversion {
namespace {

// Which limit, if any, stopped a tool that ended with `exit`. A tool that
// failed having used most of its memory is taken to have run out of it:
// allocations beyond the limit fail, they raise no signal.
std::optional<ToolLimit> limit_reached(const ToolLimits& limits, const support::ExitInfo& exit) {
  // The system sends SIGXFSZ for a write past the file size limit. It is put down to our limit
  // only when one was set.
  if (WIFSIGNALED(exit.status) && WTERMSIG(exit.status) == SIGXFSZ && limits.output_bytes() != 0) {
    return ToolLimit::output_size;
  }
  const std::uint64_t memory = limits.process_limits().data_bytes;
  // With the default 1024 MiB, a failed tool that peaked at 512 MiB or more counts as out of
  // memory. The test for zero matters: with the limit off, any peak would pass the comparison and
  // every failure would be blamed on memory.
  if (exit.status != 0 && memory != 0 && exit.peak_memory >= memory / 2) return ToolLimit::memory;
  return std::nullopt;
}

}  // namespace

ProcessToolRunner::ProcessToolRunner(ToolLimits limits, std::unique_ptr<support::Confinement> confinement)
    : limits_(limits), confinement_(std::move(confinement)) {}

ToolOutcome ProcessToolRunner::run(const ToolCall& call, ChildGate& gate) {
  std::vector<std::string> argv{call.path};
  argv.insert(argv.end(), call.args.begin(), call.args.end());
  const support::SpawnOptions options{
      .standard_output = call.capture == Capture::combined_output ? support::Redirect::pipe : support::Redirect::null,
      .standard_error = support::Redirect::pipe,
      .limits = limits_.process_limits(),
      .confinement = limits_.confine ? confinement_.get() : nullptr,
  };
  // Without this check a null confinement would start the tool unconfined although the limits ask
  // for the opposite. The run fails as if the spawn had.
  if (limits_.confine && confinement_ == nullptr) {
    return {support::spawn_failure_text(call.path, {EINVAL, true}), {}, {}};
  }

  support::SpawnFailure failure;
  // The gate starts the child and later reaps it; this method only borrows the pointer in between.
  // Null means nothing was started, so there is nothing to reap.
  const support::ChildProcess* child =
      gate.launch([&] { return support::ChildProcess::spawn(argv, options); }, failure);
  if (child == nullptr) return {support::spawn_failure_text(call.path, failure), {}, {}};

  ToolOutcome outcome;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Fixed once on the steady clock, so changes to the system time cannot move it. With no timeout
  // it stays empty.
  if (const auto timeout = limits_.timeout()) deadline = std::chrono::steady_clock::now() + *timeout;
  const bool in_time = child->collect_until_exited(outcome.output, deadline);
  // Past the deadline the child is killed and its exit awaited, so that reap() below finds it
  // ended. Output collected so far stays in the outcome.
  if (!in_time) {
    child->kill();
    child->wait_until_exited();
  }
  const support::ExitInfo exit = gate.reap();
  outcome.error = support::wait_status_error(exit.status);
  // A timeout takes precedence over the exit status, which would only show the kill made above.
  outcome.limit = in_time ? limit_reached(limits_, exit) : std::optional(ToolLimit::time);
  return outcome;
}

std::unique_ptr<ProcessToolRunner> start_process_tool_runner(const ToolLimits& limits, shell::ConsoleLog& log) {
  if (!limits.confine) {
    log.warn("SILKBRIDGE_CONFINE_TOOLS=0: tools run unconfined, with network and new processes allowed");
    // The runner has no confinement here, which run() accepts because `confine` is off.
    return std::make_unique<ProcessToolRunner>(limits);
  }
  std::string error;
  std::unique_ptr<support::Confinement> confinement = support::Confinement::build(error);
  // There is no fallback to unconfined runs: the caller gets null.
  if (!confinement) {
    log.error(fmt::format("cannot confine tools: {}", error));
    return nullptr;
  }
  return std::make_unique<ProcessToolRunner>(limits, std::move(confinement));
}

}  // namespace silk::conversion
