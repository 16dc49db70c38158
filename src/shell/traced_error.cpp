/*
 * Walks the calling thread's stack with Boost.Stacktrace and joins the frames into one text.
 */
#include "shell/traced_error.hpp"

#include <boost/stacktrace.hpp>
#include <fmt/format.h>

namespace silk::shell {

std::string current_call_trace() {
  std::string text;
  for (const boost::stacktrace::frame& frame : boost::stacktrace::stacktrace()) {
    std::string file = frame.source_file();
    // Without a source file the function name stands in, or else the bare address.
    if (file.empty()) file = frame.name().empty() ? fmt::format("{}", frame.address()) : frame.name();
    text += fmt::format("{}:{}\n", file, frame.source_line());
  }
  return text;
}

}  // namespace silk::shell
