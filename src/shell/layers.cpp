/*
 * Two handlers that wrap the rest of the chain by calling context.next(): one times the request
 * and logs it, the other turns an exception into a 500 answer. Their order matters. With logging
 * outside recovery, a failed request still returns normally to the logger, which then sees the
 * status that recovery set.
 */
#include "shell/layers.hpp"

#include "shell/duration_text.hpp"
#include "shell/traced_error.hpp"

#include <fmt/format.h>

#include <exception>

namespace silk::shell {

std::string request_log_line(int status, std::int64_t latency_ns, std::string_view client,
                             std::string_view method, std::string_view path) {
  return fmt::format("{} {} {} {} {}", status, latency_text(latency_ns), client, method, path);
}

std::string recovery_warning(std::string_view handler_name, int status, std::string_view path,
                             std::string_view method, std::string_view client,
                             std::string_view description, std::string_view trace) {
  return fmt::format(
      "Recovered from a route's Handler('{}')\nAt Request: {} {} {} {}\nTrace: {}\n\n{}",
      handler_name, status, path, method, client, description, trace);
}

Handler request_log_layer(const support::Clock& clock) {
  // The clock is captured by reference, so it must outlive the handler.
  return {"request_log_layer", [&clock](RequestContext& context) {
            const std::int64_t start = clock.monotonic_nanoseconds();
            context.next();
            // An exception that passes through next() skips this and the log line.
            const std::int64_t latency = clock.monotonic_nanoseconds() - start;
            context.log().info(request_log_line(context.status(), latency, context.client_address(),
                                                context.method(), context.path()));
          }};
}

namespace {

void recover(RequestContext& context, std::string_view description, std::string_view trace) {
  // Once the request is stopped, a later exception changes nothing and is not logged.
  if (context.is_stopped()) return;
  // Logged before the status is replaced, so the warning shows the one in force at the failure,
  // not 500.
  context.log().warn(recovery_warning(context.handler_name(), context.status(), context.path(),
                                      context.method(), context.client_address(), description,
                                      trace));
  context.set_status(500);
  context.stop();
  // Part of the answer may be out already: it must not end as if whole.
  if (!context.nothing_written()) context.abandon();
}

}  // namespace

Handler recovery_layer() {
  return {"recovery_layer", [](RequestContext& context) {
            try {
              context.next();
            } catch (const TracedError& failure) {
              // This exception brings its own trace; the other clauses take one inside the catch,
              // when the stack is already unwound to this handler.
              recover(context, failure.what(), failure.trace());
            } catch (const std::exception& failure) {
              recover(context, failure.what(), current_call_trace());
            } catch (...) {
              // A thrown value of another type offers no text to report.
              recover(context, "unknown failure", current_call_trace());
            }
          }};
}

}  // namespace silk::shell
