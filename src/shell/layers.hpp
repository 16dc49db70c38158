// The two layers around every routed request: the request log, which writes
// one line per handled request, and the recovery layer, which turns a failure
// escaping the handler into a logged warning and status 500.
#pragma once

#include "shell/request_context.hpp"
#include "support/clock.hpp"

#include <cstdint>
#include <string>

namespace silk::shell {

// Measures the latency on `clock`'s monotonic readings.
Handler request_log_layer(const support::Clock& clock = support::system_clock());
Handler request_log_layer(const support::Clock&& clock) = delete;  // it would not outlive the handler
Handler recovery_layer();

// "STATUS LATENCY CLIENT METHOD PATH"
std::string request_log_line(int status, std::int64_t latency_ns, std::string_view client,
                             std::string_view method, std::string_view path);

// The warning the recovery layer logs; `trace` holds one "file:line" line per frame.
std::string recovery_warning(std::string_view handler_name, int status, std::string_view path,
                             std::string_view method, std::string_view client,
                             std::string_view description, std::string_view trace);

}  // namespace silk::shell
